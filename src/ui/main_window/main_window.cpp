#include "ui/main_window/main_window.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QThread>

#include "shared/program/log.h"
#include "ui/chrome/action_registry.h"
#include "ui/main_window/instruments/instrument_sync.h"
#include "ui/main_window/view/window_status.h"
#include "ui/theme/theme_manager.h"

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

void MainWindow::update_title() { status_->update_title(); }

bool MainWindow::is_reviewing() const { return captures_ && captures_->review().is_reviewing(); }

void MainWindow::enter_live_plot() { captures_->review().enter_live_plot(); }

void MainWindow::redraw_review_for_new_workspace() { captures_->review().redraw_for_new_workspace(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!confirm_close()) {
        event->ignore();
        return;
    }
    closed_ = true;
    wait_for_workers(workers_, seams_.wait_thread);
    captures_->review().shut_down();
    session_.shutdown();
    event->accept();
}

}  // namespace kelvara::ui
