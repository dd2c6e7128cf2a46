// Entry point: child-process dispatch first, then the application.
#include "acquisition/child_entry.h"
#include "core/storage/capture_check.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    if (kelvara::acquisition::is_child_invocation(argc, argv)) {
        return kelvara::acquisition::child_main(argc, argv);
    }
    if (kelvara::storage::is_capture_check_invocation(argc, argv)) {
        return kelvara::storage::capture_check_main(argc, argv);
    }
    kelvara::storage::enable_capture_check();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvara"));
    QApplication::setApplicationName(QStringLiteral("Kelvara"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvara"));
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
