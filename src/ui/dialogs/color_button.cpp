#include "ui/dialogs/color_button.h"

#include "ui/modal_seams.h"

namespace kelvara::ui {

QColor swatch_text_color(const QColor& color) {
    return color.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

ColorButton::ColorButton(const QString& color, QWidget* parent) : QPushButton(parent) {
    setFixedWidth(COLOR_BUTTON_WIDTH);
    set_color(color);
    connect(this, &QPushButton::clicked, this, &ColorButton::pick);
}

void ColorButton::set_color(const QString& color) {
    // The colour text is kept as given (a scheme may spell its hex digits in
    // upper case); the button shows the normal "#rrggbb" form.
    const QColor parsed(color);
    color_ = color;
    setText(parsed.name(QColor::HexRgb));
    setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                      .arg(color_, swatch_text_color(parsed).name(QColor::HexRgb)));
    emit color_changed(color_);
}

void ColorButton::pick() {
    const QColor chosen = modal_hooks().pick_color(QColor(color_), this, QStringLiteral("Pick colour"));
    if (chosen.isValid()) set_color(chosen.name(QColor::HexRgb));
}

}  // namespace kelvara::ui
