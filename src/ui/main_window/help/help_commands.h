#pragma once
// The Help menu: the keyboard shortcuts sheet, the manual on the web site,
// the update check, the problem report and About. Each opens its window
// modally over the main window.
#include <QObject>

class QWidget;

namespace kelvara::ui {

class ActionRegistry;

class HelpCommands : public QObject {
public:
    // `window` parents the dialogs and owns the part.
    explicit HelpCommands(QWidget& window);

    // Binds the Help commands; Manual stays disabled in a build that names no web site.
    void attach_commands(ActionRegistry& actions);

private:
    QWidget& window_;
};

}  // namespace kelvara::ui
