/*
 * Implements a push button that displays a colour and lets the user change it through the modal
 * hook's picker. Construction, outside callers and picks all go through the two-argument
 * set_color(), which settles the stored text and the displayed colour together before restyling
 * the button. The look given at construction decides how empty text is read and when the signal is
 * sent.
 */
#include "ui/dialogs/common/color_button.h"

#include "ui/common/modal_seams.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

QColor swatch_text_color(const QColor& color) {
    return color.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

ColorButton::ColorButton(const QString& color, QWidget* parent, ColorButtonLook look)
    : QPushButton(parent), look_(std::move(look)) {
    setFixedWidth(look_.width);
    set_color(color);
    connect(this, &QPushButton::clicked, this, &ColorButton::pick);
}

void ColorButton::set_color(const QString& color) { set_color(color, QColor()); }

void ColorButton::set_color(const QString& color, const QColor& unset_shown) {
    // The colour text is kept as given (a scheme may spell its hex digits in
    // upper case); the button shows the normal "#rrggbb" form.
    unset_shown_ = unset_shown;
    const bool unset = color.isEmpty() && unset_shown_.isValid();
    // Empty text has two readings: with a valid unset_shown it stays empty, and only without one
    // may the accent replace it.
    color_ = color.isEmpty() && look_.empty_is_accent && !unset ? current_theme().accent : color;
    shown_ = unset ? unset_shown_ : QColor(color_);
    const QString name = shown_.name(QColor::HexRgb);
    setText(name);
    QString sheet = QStringLiteral("background-color: %1;").arg(name);
    if (look_.contrast_text) sheet += QStringLiteral(" color: %1;").arg(swatch_text_color(shown_).name(QColor::HexRgb));
    setStyleSheet(sheet);
    if (look_.announce_set) emit color_changed(color_);
}

void ColorButton::pick() {
    const QColor chosen = modal_hooks().pick_color(shown_, this, look_.picker_title);
    if (!chosen.isValid()) return;
    set_color(chosen.name(QColor::HexRgb));
    // With announce_set on, set_color() has already emitted, so emitting here as well would report
    // the pick twice.
    if (!look_.announce_set) emit color_changed(color_);
}

ChannelColorButton::ChannelColorButton(const QString& color, QWidget* parent)
    : ColorButton(color, parent,
                  ColorButtonLook{CHANNEL_COLOR_BUTTON_WIDTH, false, QStringLiteral("Channel colour"), false, true}) {}

}  // namespace kelvara::ui
