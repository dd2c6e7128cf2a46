#pragma once
// The two kinds of wrapped note the variable editors show under their
// fields: a hint in the palette's secondary text colour and the error line
// in the theme's error colour as of the dialog's opening.
#include <QColor>
#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPalette;
class QPushButton;
class QWidget;

namespace kelvara::ui {

struct Theme;

QLabel* make_hint_line(const QString& text, QWidget* parent = nullptr);
// The subdued but readable colour of hint text: the palette's placeholder
// text colour (a scheme's border colour can equal its background).
QColor hint_color(const QPalette& palette);
QLabel* make_error_line(QWidget* parent = nullptr);
// Adds OK and Cancel (accepting and rejecting `dialog`) to the layout and
// returns OK, which the caller enables while the form is valid.
QPushButton* add_ok_cancel(QDialog* dialog, QBoxLayout* layout);
// The theme's colour of a role as text on the theme's background: the
// colour itself when it reads there, else mixed toward black or white until
// it does (a pale success green on the light background would not read).
QColor text_color_of(const Theme& theme, const char* role);
// text_color_of the current theme, as "#rrggbb" for rich-text spans.
QString theme_color(const char* role);

}  // namespace kelvara::ui
