#pragma once
// Turns an unhandled error into a crash report without ending the program.
// The wrapped hooks log the error first (as the logging hooks always did),
// then offer one report at a time: an error on the user-interface thread is
// handled in place; one on any other thread claims the guard there and is
// handed to the user-interface thread as plain data, where every window is
// made. The report is shown through the presenter seam: the crash window by
// default, a recorder in tests.
#include "core/product/crash_reporting.h"
#include "core/product/support_client.h"
#include "logging_setup/throw_stacks.h"

#include <QObject>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace kelvara::ui {

// What a worker thread's crash carries to the user-interface thread.
struct CrashEvent {
    std::string error_type;
    std::exception_ptr error;
    std::vector<logging_setup::StackFrame> trace;
    std::string origin;
};

// Shows the crash window, modally, until the user closes it. It receives the
// record, the archive (it owns its temporary file) or the archive's error
// text, and the support credential; the window releases the crash guard when
// it closes.
using CrashPresenter = std::function<void(QWidget* parent, const crash::CrashInfo& info,
                                          std::optional<diagnostics::DiagnosticsArchive> archive,
                                          std::optional<std::string> archive_error, const std::string& credential)>;

struct CrashHandlerOptions {
    CrashPresenter present;  // default: the crash window
    std::shared_ptr<const support::CredentialSource> credentials;  // default: the environment's
    // How the archive is built (tests name their folders).
    std::function<crash::CrashReport(const crash::CrashInfo&)> build_report;
};

// The bridge: lives on the user-interface thread; an emission from another
// thread arrives queued.
class CrashBridge : public QObject {
    Q_OBJECT
public:
    explicit CrashBridge(CrashHandlerOptions options);
    // On the user-interface thread, with the guard held: record, log, build
    // the archive, present; always releases the guard at the end.
    void handle_crash(const std::string& error_type, std::exception_ptr error,
                      const std::vector<logging_setup::StackFrame>& trace, const std::string& origin);

signals:
    void crash_signal(const QVariant& event);

private:
    void on_crash_signal(const QVariant& event);
    CrashHandlerOptions options_;
};

// Wraps the installed main-thread and worker-thread hooks. Called once at
// start-up, right after the logging hooks, on the user-interface thread.
void install_crash_handler(QApplication& app, CrashHandlerOptions options = {});
// Puts the hooks back as they were (tests, shutdown).
void uninstall_crash_handler();

}  // namespace kelvara::ui

Q_DECLARE_METATYPE(kelvara::ui::CrashEvent)
