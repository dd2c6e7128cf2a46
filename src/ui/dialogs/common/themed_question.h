#pragma once
// The application's question box: the stock question's buttons and answer
// inside the application's own dialog chrome, so its title bar follows the
// colour scheme like every other dialog.
#include <QDialogButtonBox>
#include <QString>

class QWidget;

namespace kelvara::ui {

inline constexpr int QUESTION_WIDTH = 380;

// Shows a modal question (run through modal_hooks().run_dialog) and returns
// the standard button chosen. Closing it without a button (Escape, the title
// bar's close) answers Cancel when Cancel was offered, else `default_button`.
QDialogButtonBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                     QDialogButtonBox::StandardButtons buttons,
                                     QDialogButtonBox::StandardButton default_button);

}  // namespace kelvara::ui
