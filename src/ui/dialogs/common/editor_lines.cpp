/*
 * Builds the small pieces that editor dialogs share: wrapped hint and error labels, an OK and
 * Cancel row, and theme colours adjusted to be readable as text. Label colours are set through the
 * palette when the label is made, so a later theme change does not recolour them here.
 */
#include "ui/dialogs/common/editor_lines.h"

#include "ui/theme/color_math.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QPalette>

namespace kelvara::ui {

QLabel* make_hint_line(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hint_color(palette));
    label->setPalette(palette);
    return label;
}

QColor hint_color(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

QLabel* make_error_line(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("error_line"));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // WindowText is the palette role a QLabel draws its text in by default.
    palette.setColor(QPalette::WindowText, text_color_of(current_theme(), "error"));
    label->setPalette(palette);
    return label;
}

QPushButton* add_ok_cancel(QDialog* dialog, QBoxLayout* layout) {
    // Created without a parent; the layout hands it to the widget it manages. The returned OK
    // button belongs to this box and must not outlive it.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons->button(QDialogButtonBox::Ok);
}

QColor text_color_of(const Theme& theme, const char* role) {
    return readable_on(theme.color(QString::fromLatin1(role)), QColor(theme.background));
}

QString theme_color(const char* role) { return text_color_of(current_theme(), role).name(); }

}  // namespace kelvara::ui
