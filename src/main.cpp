// Entry point: child-process dispatch first, then the application.
#include "acquisition/child_entry.h"
#include "logging_setup/exception_hooks.h"
#include "logging_setup/ui_logging.h"
#include "processing/event_bus.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char** argv) {
    if (kelvara::acquisition::is_child_invocation(argc, argv)) {
        return kelvara::acquisition::child_main(argc, argv);
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvara"));
    QApplication::setApplicationName(QStringLiteral("Kelvara"));

    // Logging before anything else logs; the bus exists before any worker.
    kelvara::processing::event_bus();
    kelvara::logging_setup::UiLogging logging;
    try {
        logging = kelvara::logging_setup::install_ui_logging();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvara: logging unavailable: %s\n", e.what());
    }
    kelvara::logging_setup::install_all_exception_handlers(true);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvara"));
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
