#pragma once
// What an XY plot offers the analyses that measure it: its members with
// labels and styles, the X source, any two members paired on identical
// timestamps, the visible rectangle, the fit definitions it owns and the fit
// curves it draws. The plot's signals `regressions_changed()` and
// `view_range_changed()` are found by name.
#include "processing/analysis/regression/regression_config.h"
#include "processing/analysis/regression/regression_fit.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/xy_pairing.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvara::ui {

class XYAnalysisTarget {
public:
    virtual ~XYAnalysisTarget() = default;
    // Every member in membership order, the X source included.
    virtual QStringList channel_ids() const = 0;
    // The member's full label; empty for a non-member.
    virtual QString channel_label(const QString& channel_id) const = 0;
    virtual std::optional<ViewStyle> member_style(const QString& channel_id) const = 0;
    // Empty text without an X source.
    virtual QString x_channel() const = 0;
    // Paired values of two members, undecimated, as views valid until the
    // plot next takes samples or pairs that combination again; absent
    // without pairs.
    virtual std::optional<PairedSpans> pair_series(const QString& x_id, const QString& y_id) = 0;
    virtual ViewRect visible_rect() const = 0;
    virtual analysis::RegressionConfig& regression_config() = 0;
    // Draws these fits, replacing the previous set; an empty list takes every fit down.
    virtual void show_regression_curves(const std::vector<analysis::RegressionCurve>& curves) = 0;
    // Takes every fit curve down, keeping the definitions.
    virtual void clear_regression_curves() = 0;
};

}  // namespace kelvara::ui
