#pragma once
// The bottom axis of every instrument drawn against time. Values are always
// plot-relative seconds; only the tick texts follow the time format:
// "seconds" (numbers with an SI-prefixed unit), "hms" (elapsed h:mm:ss) or
// "absolute" (wall-clock time of day from the epoch of x = 0, elapsed time
// while that origin is unknown).
#include "ui/dashboard/widgets/common/plot_axes.h"

#include <optional>
#include <string>

namespace kelvara::ui {

class TimeAxis : public InlineLabelAxis {
    Q_OBJECT
public:
    explicit TimeAxis(plot::Edge edge = plot::Edge::Bottom, QWidget* parent = nullptr);

    // An unknown mode is taken as "seconds".
    void set_mode(const QString& mode, std::optional<double> origin);
    // Stores a different origin and redraws; an equal one does nothing.
    void set_origin(std::optional<double> origin);
    const QString& mode() const { return mode_; }
    std::optional<double> origin() const { return origin_; }

    std::vector<QString> tick_strings(std::span<const double> values, double scale, double spacing) const override;

protected:
    void update_auto_si_prefix() override;

private:
    QString mode_;
    std::optional<double> origin_;
    std::string prefix_key_;
    QString prefix_text_;
};

}  // namespace kelvara::ui
