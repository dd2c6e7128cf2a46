// The workspace's modified flag: explicit edits report through mark_dirty;
// drift of the dock layout is found by comparing the layout with a clean
// baseline 300 ms after the last layout change. Looking around (raising a
// tab) and restoring a workspace never count as edits.
#include "ui/main_window/main_window.h"

#include "ui/dashboard/view_area.h"

#include <QComboBox>
#include <QSpinBox>

#include <utility>

namespace kelvara::ui {

MainWindow::QuietEdits::QuietEdits(MainWindow& window) : window_(window) { ++window_.quiet_depth_; }

MainWindow::QuietEdits::~QuietEdits() { --window_.quiet_depth_; }

void MainWindow::set_modified(bool modified) {
    setWindowModified(modified);
    if (modified) return;
    // A new baseline is taken once the window has settled.
    clean_layout_.reset();
    layout_navigated_ = false;
    layout_timer_.start();
}

void MainWindow::connect_modified_tracking() {
    connect(&layout_timer_, &QTimer::timeout, this, &MainWindow::check_layout);
    connect(probe_picker_, &QComboBox::currentIndexChanged, this, &MainWindow::mark_dirty);
    connect(rate_box_, &QSpinBox::valueChanged, this, &MainWindow::mark_dirty);
}

MainWindow::LayoutSignature MainWindow::layout_signature() const { return {saveState(), view_area_->save_state()}; }

void MainWindow::check_layout() {
    if (loading_) return;
    const bool navigated = std::exchange(layout_navigated_, false);
    LayoutSignature signature = layout_signature();
    if (!clean_layout_) {
        clean_layout_ = std::move(signature);
        return;
    }
    if (signature == *clean_layout_) return;
    if (navigated) {
        // A raised tab changes the blobs too; looking around is no edit.
        clean_layout_ = std::move(signature);
        return;
    }
    if (!isWindowModified()) setWindowModified(true);
}

}  // namespace kelvara::ui
