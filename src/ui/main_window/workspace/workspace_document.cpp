// The document's frame: its defaults, the Save question, and the workspace's
// modified flag. Explicit edits report through mark_dirty; drift of the dock
// layout is found by comparing the layout with a clean baseline
// LAYOUT_SETTLE_MS after the last layout change. Looking around (raising a
// tab) and restoring a workspace never count as edits.
#include "ui/main_window/workspace/workspace_document.h"

#include "ui/dashboard/view_area.h"
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/dialogs/common/themed_question.h"

#include <QMainWindow>

#include <utility>

namespace kelvara::ui {

namespace {

WorkspaceDocumentSeams with_defaults(WorkspaceDocumentSeams seams) {
    if (!seams.ask_save) {
        seams.ask_save = [](QWidget* parent, const QString& title, const QString& text) {
            return ask(parent, title, text,
                       QDialogButtonBox::Save | QDialogButtonBox::Discard | QDialogButtonBox::Cancel,
                       QDialogButtonBox::Save);
        };
    }
    if (!seams.open_file_name) {
        seams.open_file_name = [](QWidget* parent, const QString& title, const QString& start, const QString& filters) {
            return themed_open_file_name(parent, title, start, filters);
        };
    }
    if (!seams.save_file_name) {
        seams.save_file_name = [](QWidget* parent, const QString& title, const QString& start, const QString& filters) {
            return themed_save_file_name(parent, title, start, filters);
        };
    }
    return seams;
}

}  // namespace

WorkspaceDocument::WorkspaceDocument(WorkspaceDocumentHost& host, ActionRegistry& actions, AppConfig* config,
                                     WorkspaceDocumentSeams seams)
    : host_(host), actions_(actions), config_(config), seams_(with_defaults(std::move(seams))) {
    if (!seams_.save_workspace) seams_.save_workspace = [this](QWidget*) { return on_save_workspace(); };
    layout_timer_.setSingleShot(true);
    layout_timer_.setInterval(LAYOUT_SETTLE_MS);
    connect(&layout_timer_, &QTimer::timeout, this, &WorkspaceDocument::check_layout);
}

WorkspaceDocument::~WorkspaceDocument() = default;

bool WorkspaceDocument::confirm_close(const QString& action) {
    QMainWindow& window = host_.main_window();
    if (!window.isWindowModified()) return true;
    const auto answer =
        seams_.ask_save(&window, QStringLiteral("Save workspace?"),
                        QStringLiteral("The workspace has unsaved changes. Save before %1?").arg(action));
    if (answer == QDialogButtonBox::Discard) return true;
    if (answer == QDialogButtonBox::Save) return seams_.save_workspace(&window);
    return false;
}

// ---- the modified flag ----------------------------------------------------------

WorkspaceDocument::QuietEdits::QuietEdits(WorkspaceDocument& document) : document_(document) {
    ++document_.quiet_depth_;
}

WorkspaceDocument::QuietEdits::~QuietEdits() { --document_.quiet_depth_; }

void WorkspaceDocument::set_modified(bool modified) {
    host_.main_window().setWindowModified(modified);
    if (modified) return;
    // A new baseline is taken once the window has settled.
    clean_layout_.reset();
    layout_navigated_ = false;
    layout_timer_.start();
}

void WorkspaceDocument::mark_dirty() {
    if (loading_ || quiet_depth_ > 0) return;
    host_.main_window().setWindowModified(true);
}

void WorkspaceDocument::schedule_layout_check() {
    if (loading_) return;
    layout_timer_.start();
}

void WorkspaceDocument::note_layout_navigation() {
    if (loading_) return;
    layout_navigated_ = true;
    schedule_layout_check();
}

WorkspaceDocument::LayoutSignature WorkspaceDocument::layout_signature() const {
    if (view_modes_.normal_layout) return view_modes_.normal_layout();
    return {host_.main_window().saveState(), host_.view_area()->save_state()};
}

void WorkspaceDocument::check_layout() {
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
    QMainWindow& window = host_.main_window();
    if (!window.isWindowModified()) window.setWindowModified(true);
}

}  // namespace kelvara::ui
