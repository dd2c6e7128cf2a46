/*
 * Writes the texts of the window's title and status bar. build() creates four labels,
 * show_rates_of() hands three of them to the fan-out, and update_title() asks the sources again
 * and rewrites the title and path. The label pointers are null until build() has run, so it must
 * come before show_rates_of().
 */
#include "ui/main_window/view/window_status.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/view/window_title.h"

namespace kelvara::ui {

namespace {

// The bar is the label's parent and deletes it; labels appear in the order they are added.
QLabel* make_status_label(QStatusBar* bar, const QString& object_name, const QString& text) {
    auto* label = new QLabel(text, bar);
    label->setObjectName(object_name);
    bar->addWidget(label);
    return label;
}

}  // namespace

WindowStatus::WindowStatus(QMainWindow& window, WindowStatusSources sources)
    : QObject(&window), window_(window), sources_(std::move(sources)) {}

void WindowStatus::build() {
    QStatusBar* bar = window_.statusBar();
    path_label_ =
        make_status_label(bar, QStringLiteral("workspace_path_label"), workspace_path_text(sources_.workspace_path()));
    rate_label_ = make_status_label(bar, QStringLiteral("rate_label"), QStringLiteral("   avg: — Hz"));
    period_label_ = make_status_label(bar, QStringLiteral("period_label"), QStringLiteral("   period: —"));
    elapsed_label_ = make_status_label(bar, QStringLiteral("elapsed_label"), QStringLiteral("   t: —"));
}

void WindowStatus::show_rates_of(LiveFanout& fanout) const {
    fanout.set_labels(rate_label_, period_label_, elapsed_label_);
}

void WindowStatus::update_title() {
    const std::optional<QString> path = sources_.workspace_path();
    window_.setWindowTitle(
        compose_window_title(path, capture_title_segment(sources_.reviewed_paths(), sources_.session_capture())));
    // Titles can be set before build(); the path label is then skipped.
    if (path_label_) path_label_->setText(workspace_path_text(path));
}

}  // namespace kelvara::ui
