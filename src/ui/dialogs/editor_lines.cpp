/*
 * Builds the small pieces that dialog forms share: wrapped note labels coloured through their
 * palette, an OK and Cancel row wired to the dialog, and a theme colour as text.
 */
#include "ui/dialogs/editor_lines.h"

#include "ui/theme_manager.h"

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
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    label->setPalette(palette);
    return label;
}

QLabel* make_error_line(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("error_line"));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, current_theme().color(u"error"));
    label->setPalette(palette);
    return label;
}

// The button box is created without a parent; the layout gives it to the widget it is installed
// on, which then owns the returned OK button too.
QPushButton* add_ok_cancel(QDialog* dialog, QBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons->button(QDialogButtonBox::Ok);
}

// Yields the bare colour name, in the form #rrggbb, with no property name in front.
QString theme_color(const char* role) { return current_theme().color(QString::fromLatin1(role)).name(); }

}  // namespace kelvara::ui
