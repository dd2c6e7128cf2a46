#include "ui/main_window/main_window.h"

#include "shared/log.h"
#include "ui/action_registry.h"
#include "ui/main_window/instrument_sync.h"
#include "ui/main_window/window_title.h"
#include "ui/theme_manager.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QThread>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

// The Save question and the file choosers take their defaults in the
// workspace document.
MainWindowSeams with_defaults(MainWindowSeams seams) {
    if (!seams.wait_thread) seams.wait_thread = wait_on_thread;
    return seams;
}
}  // namespace

MainWindow::MainWindow(SessionPort& session, AppConfig* config, MainWindowSeams seams)
    : model_(std::make_unique<DashboardModel>()),
      session_(session),
      config_(config),
      seams_(with_defaults(std::move(seams))) {
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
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
    document_->set_path(path);
    update_title();
}

void MainWindow::update_title() {
    const std::optional<QString>& path = document_->path();
    setWindowTitle(
        compose_window_title(path, capture_title_segment(reviewed_capture_paths(), session_.last_capture_path())));
    if (path_label_) path_label_->setText(workspace_path_text(path));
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
