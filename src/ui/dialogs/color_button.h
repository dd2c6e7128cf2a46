#pragma once
// A swatch button of the colour-scheme editor: shows its colour as "#rrggbb"
// on that colour (black text on light colours, white on dark ones) and opens
// the colour picker when clicked.
#include <QPushButton>

namespace kelvara::ui {

inline constexpr int COLOR_BUTTON_WIDTH = 96;

// Black when the colour's HSL lightness is above 0.5, white otherwise.
QColor swatch_text_color(const QColor& color);

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& color, QWidget* parent = nullptr);

    // The colour text as set (a picked colour is "#rrggbb").
    QString color() const { return color_; }
    // Sets the colour and announces it with color_changed.
    void set_color(const QString& color);

signals:
    void color_changed(const QString& color);

private:
    void pick();

    QString color_;
};

}  // namespace kelvara::ui
