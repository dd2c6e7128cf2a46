#include "ui/main_window/main_window.h"

#include "shared/log.h"
#include "ui/action_registry.h"
#include "ui/dialogs/themed_question.h"
#include "ui/main_window/window_title.h"
#include "ui/theme_manager.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QThread>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

MainWindowSeams with_defaults(MainWindowSeams seams) {
    if (!seams.ask_save) {
        seams.ask_save = [](QWidget* parent, const QString& title, const QString& text) {
            return ask(parent, title, text,
                       QDialogButtonBox::Save | QDialogButtonBox::Discard | QDialogButtonBox::Cancel,
                       QDialogButtonBox::Save);
        };
    }
    if (!seams.open_file_name) {
        seams.open_file_name = [](QWidget* parent, const QString& title, const QString& start, const QString& filters) {
            return QFileDialog::getOpenFileName(parent, title, start, filters);
        };
    }
    if (!seams.save_file_name) {
        seams.save_file_name = [](QWidget* parent, const QString& title, const QString& start, const QString& filters) {
            return QFileDialog::getSaveFileName(parent, title, start, filters);
        };
    }
    if (!seams.wait_thread) seams.wait_thread = wait_on_thread;
    return seams;
}
}  // namespace

MainWindow::MainWindow(SessionPort& session, AppConfig* config, MainWindowSeams seams)
    : session_(session), config_(config), seams_(with_defaults(std::move(seams))) {
    if (!seams_.save_workspace) seams_.save_workspace = [this](QWidget*) { return on_save_workspace(); };
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);

    layout_timer_.setSingleShot(true);
    layout_timer_.setInterval(300);
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &MainWindow::on_app_theme_changed);

    build_ui();
    connect_signals();
    update_title();
    // The first scan runs on the first event-loop pass, never inside the constructor.
    QTimer::singleShot(0, this, &MainWindow::refresh_probes);
    log.info("Main window ready");
}

MainWindow::~MainWindow() {
    // A window destroyed without a close still must not destroy running
    // threads: give each a short wait, then abandon it.
    for (const CloseWait& step : CLOSE_WAITS) {
        OperationWorker& worker = workers_.at(step.kind);
        if (!worker.running()) continue;
        worker.cancel->store(true);
        if (!worker.thread->wait(QDeadlineTimer(2000))) abandon_thread(worker.thread);
    }
}

QMenuBar* MainWindow::menuBar() const { return menu_bar_ ? menu_bar_ : QMainWindow::menuBar(); }

void MainWindow::set_workspace_path(const std::optional<QString>& path) {
    workspace_path_ = path;
    update_title();
}

void MainWindow::update_title() {
    setWindowTitle(compose_window_title(workspace_path_,
                                        capture_title_segment(reviewed_capture_paths(), session_.last_capture_path())));
    if (path_label_) path_label_->setText(workspace_path_text(workspace_path_));
}

bool MainWindow::confirm_close(const QString& action) {
    if (!isWindowModified()) return true;
    const auto answer =
        seams_.ask_save(this, QStringLiteral("Save workspace?"),
                        QStringLiteral("The workspace has unsaved changes. Save before %1?").arg(action));
    if (answer == QDialogButtonBox::Discard) return true;
    if (answer == QDialogButtonBox::Save) return seams_.save_workspace(this);
    return false;
}


void MainWindow::reset_layout() {
    if (!default_state_.isEmpty()) restoreState(default_state_);
}

void MainWindow::schedule_layout_check() {
    if (loading_) return;
    layout_timer_.start();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!confirm_close()) {
        event->ignore();
        return;
    }
    closed_ = true;
    wait_for_workers(workers_, seams_.wait_thread);
    review_->shut_down();
    session_.shutdown();
    event->accept();
}

}  // namespace kelvara::ui
