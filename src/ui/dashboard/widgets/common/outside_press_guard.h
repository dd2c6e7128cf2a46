#pragma once
// Ends an instrument's row selection when the user presses the mouse anywhere
// outside the instrument. While armed it watches every press in the
// application (never consuming one) and calls its owner back for a press that
// lands outside the guarded widget; the widget's own popups (its context menu
// and submenus) count as inside. Owners arm it when a selection appears and
// disarm it when the selection is gone, so nothing watches while nothing is
// selected.
#include <QObject>

#include <functional>

class QWidget;

namespace kelvara::ui {

class OutsidePressGuard : public QObject {
    Q_OBJECT
public:
    // A disarmed guard, child of (and destroyed with) `guarded`.
    OutsidePressGuard(QWidget* guarded, std::function<void()> on_outside_press);
    ~OutsidePressGuard() override;

    void arm();
    void disarm();
    bool is_armed() const { return armed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool is_inside(const QWidget* receiver) const;

    QWidget* guarded_;
    std::function<void()> callback_;
    bool armed_ = false;
};

}  // namespace kelvara::ui
