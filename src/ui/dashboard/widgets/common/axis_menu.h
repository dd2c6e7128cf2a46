#pragma once
// The right-click menu every plot axis shares (time format, linear or
// logarithmic scale, a manual range) and its range dialog.
#include "ui/plot/plot_fwd.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QAction;
class QDoubleSpinBox;
class QLabel;
class QMenu;

namespace kelvara::ui {

// How the axis menu and its dialog are run; tests answer in place of a user.
struct AxisMenuHooks {
    // Shows the menu at a global point and returns the chosen action (or null).
    std::function<QAction*(QMenu&, const QPoint&)> run_menu;
    // Runs the range dialog modally and returns its result code.
    std::function<int(QDialog&)> run_dialog;
};
const AxisMenuHooks& axis_menu_hooks();
// Replaces the hooks while it lives (empty members keep the current ones).
class ScopedAxisMenuHooks {
public:
    explicit ScopedAxisMenuHooks(const AxisMenuHooks& hooks);
    ~ScopedAxisMenuHooks();
    ScopedAxisMenuHooks(const ScopedAxisMenuHooks&) = delete;
    ScopedAxisMenuHooks& operator=(const ScopedAxisMenuHooks&) = delete;

private:
    AxisMenuHooks saved_;
};

inline constexpr double RANGE_DIALOG_LIMIT = 1e12;
inline constexpr double RANGE_DIALOG_POSITIVE_MIN = 1e-6;

class AxisRangeDialog : public QDialog {
    Q_OBJECT
public:
    AxisRangeDialog(char axis, double min, double max, const QString& unit, bool positive_only,
                    QWidget* parent = nullptr);
    std::pair<double, double> result_range() const;
    QDoubleSpinBox* min_field() const { return min_; }
    QDoubleSpinBox* max_field() const { return max_; }
    QString error_text() const;

public slots:
    void accept() override;

private:
    QDoubleSpinBox* min_;
    QDoubleSpinBox* max_;
    QLabel* error_;
};

struct AxisChoice {
    QString current;
    std::function<void(const QString&)> callback;
};

struct AxisMenuRequest {
    char axis = 'x';
    std::pair<double, double> current_range{0.0, 1.0};
    std::function<void(double, double)> on_range;
    QString unit;
    bool positive_only = false;
    std::optional<AxisChoice> formats;
    std::optional<AxisChoice> scale;
    QWidget* parent = nullptr;
};

// Pops the axis menu at a global point and returns when it closes.
void show_axis_menu(const QPoint& global_pos, const AxisMenuRequest& request);

// The menu of one axis of a plot: its range now, and a typed range applied to
// it; a logarithmic axis takes positive ends only. Units and choices are the
// caller's to add.
AxisMenuRequest plot_range_request(plot::PlotWidget& plot, char axis, QWidget* parent, bool log = false);

}  // namespace kelvara::ui
