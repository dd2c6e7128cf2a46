#pragma once
// Where the keyboard focus goes when the window is first activated. Left to
// the toolkit it lands on the first control of the tab chain, the
// Acquisition toolbar's rate box, where the arrow keys silently change the
// sample rate. It goes instead to the ELF Symbols filter when that panel is
// on screen (typing filters the symbols), else to the selected instrument.
// Once placed, the focus is the user's, until the widget holding it goes
// away while the window is inactive: the next activation places it again.
#include <QObject>

#include <functional>

class QWidget;

namespace kelvara::ui {

class StartFocus : public QObject {
public:
    // Asked at an activation that finds no focus widget in the window for
    // the widget to focus (null: leave it to the toolkit). A child of
    // `window`.
    StartFocus(QWidget& window, std::function<QWidget*()> choose);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::function<QWidget*()> choose_;
};

// The ELF Symbols filter when its panel is on screen, else the instrument
// widget, else null.
QWidget* start_focus_target(QWidget* symbol_filter, QWidget* instrument);

}  // namespace kelvara::ui
