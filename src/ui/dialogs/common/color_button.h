#pragma once
// Colour swatch buttons: a button showing its colour as "#rrggbb" on that
// colour that opens the colour picker when clicked. The colour-scheme
// editor's swatch writes its text in black or white to suit the colour and
// announces every change; the channel swatch of the view editors is narrower,
// keeps the style's text colour, reads an empty colour as the scheme's accent
// (or shows the colour a member without one of its own is drawn in) and
// announces only the user's picks.
#include <QPushButton>

namespace kelvara::ui {

inline constexpr int COLOR_BUTTON_WIDTH = 96;
inline constexpr int CHANNEL_COLOR_BUTTON_WIDTH = 56;

// Black when the colour's HSL lightness is above 0.5, white otherwise.
QColor swatch_text_color(const QColor& color);

// How a swatch looks and when it speaks.
struct ColorButtonLook {
    int width = COLOR_BUTTON_WIDTH;
    // Black or white text by the colour's lightness; else the style's own.
    bool contrast_text = true;
    QString picker_title = QStringLiteral("Pick colour");
    // set_color emits color_changed too (a pick always does).
    bool announce_set = true;
    // An empty colour text stands for the current scheme's accent colour.
    bool empty_is_accent = false;
};

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& color, QWidget* parent = nullptr, ColorButtonLook look = {});

    // The colour text as set (a picked colour is "#rrggbb").
    QString color() const { return color_; }
    // Sets the colour; announced with color_changed when the look says so.
    void set_color(const QString& color);
    // Sets the colour; an empty `color` with a valid `unset_shown` leaves the
    // swatch without a colour of its own (color() stays empty) while it shows
    // `unset_shown`, the colour drawn for it, until the user picks one.
    void set_color(const QString& color, const QColor& unset_shown);
    // What an empty colour is shown as (invalid: the look's default).
    QColor unset_shown() const { return unset_shown_; }
    // The colour the swatch shows.
    QColor shown_color() const { return shown_; }

signals:
    void color_changed(const QString& color);

private:
    void pick();

    ColorButtonLook look_;
    QString color_;
    QColor unset_shown_;
    QColor shown_;
};

// The swatch of one channel's colour in the view editors.
class ChannelColorButton : public ColorButton {
    Q_OBJECT
public:
    explicit ChannelColorButton(const QString& color, QWidget* parent = nullptr);
};

}  // namespace kelvara::ui
