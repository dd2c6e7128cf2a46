#pragma once
// The two kinds of wrapped note the variable editors show under their
// fields: a hint in the palette's mid colour and the error line in the
// theme's error colour as of the dialog's opening.
#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace kelvara::ui {

QLabel* make_hint_line(const QString& text, QWidget* parent = nullptr);
QLabel* make_error_line(QWidget* parent = nullptr);
// Adds OK and Cancel (accepting and rejecting `dialog`) to the layout and
// returns OK, which the caller enables while the form is valid.
QPushButton* add_ok_cancel(QDialog* dialog, QBoxLayout* layout);
// "color:<the theme's colour of that role>" for rich-text spans.
QString theme_color(const char* role);

}  // namespace kelvara::ui
