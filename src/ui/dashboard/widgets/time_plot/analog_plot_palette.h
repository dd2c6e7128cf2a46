#pragma once
// The colours the time plot hands out in turn to members that name none:
// the application theme's curve palette, or the fallback palette when the
// theme has none. A colour freed by a removed member is not handed out again
// before the rotation comes round to it.
#include <QColor>

#include <array>
#include <string>
#include <string_view>

namespace kelvara::ui {

class AnalogPalette {
public:
    static constexpr std::array<std::string_view, 8> FALLBACK{"#1D9E75", "#534AB7", "#D85A30", "#BA7517",
                                                              "#E24B4A", "#5DCAA5", "#AFA9EC", "#F0997B"};

    QColor next();
    // `color` when it names one, else the next colour's name.
    std::string or_next(const std::string& color) { return color.empty() ? next().name().toStdString() : color; }

private:
    int index_ = 0;
};

}  // namespace kelvara::ui
