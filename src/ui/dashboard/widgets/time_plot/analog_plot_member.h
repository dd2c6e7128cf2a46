#pragma once
// What the time plot keeps per member: its curve, its live samples and, in
// review, its recorded series; and the list that holds the members in
// display order.
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/widgets/member_list.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_live_track.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_review_track.h"
#include "ui/plot/plot_fwd.h"

#include <QString>

#include <optional>
#include <span>
#include <utility>

namespace kelvara::ui {

struct AnalogMember {
    // A member keeping `history_seconds` of live samples sample for sample.
    AnalogMember(QString member_id, QString member_label, ViewStyle member_style, double history_seconds)
        : id(std::move(member_id)), label(std::move(member_label)), style(std::move(member_style)) {
        live.set_history_seconds(history_seconds);
    }

    QString id;
    QString label;
    ViewStyle style;
    plot::CurveItem* curve = nullptr;
    AnalogLiveTrack live;
    // No recorded series: a live member.
    AnalogReviewTrack review;
    // The label as the legend shows it, computed on demand with the other
    // members' (AnalogLegend::name_of).
    mutable std::optional<QString> legend_name;

    ValueTransform transform() const { return {style.offset, style.scale}; }
    // The samples the member shows: the drawn review series, or the live
    // buffer (plot seconds, raw values).
    std::pair<std::span<const double>, std::span<const double>> series() const {
        return review.active() ? review.spans() : live.arrays();
    }
    // The same for a measurement, with an owner that keeps the samples alive
    // and unchanged while held.
    AnalysisSeries held() const {
        if (review.active()) return review.held();
        const auto [times, values] = live.arrays();
        return AnalysisSeries{times, values, live.snapshot()};
    }
};

using AnalogMembers = MemberList<AnalogMember>;

}  // namespace kelvara::ui
