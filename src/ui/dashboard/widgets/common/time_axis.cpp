/*
 * Writes the tick texts of a time axis as plain seconds, or through the absolute or hms formatter,
 * depending on mode_. set_mode and set_origin store the state and invalidate the axis;
 * tick_strings and update_auto_si_prefix read it later. The unit label and the SI prefix belong to
 * the seconds mode alone.
 */
#include "ui/dashboard/widgets/common/time_axis.h"

#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/time_format.h"

#include <cmath>

namespace kelvara::ui {
namespace {

// Compares with a mode name without building a string (the names are ASCII).
bool is_mode(const QString& mode, std::string_view name) {
    // The size is passed along because a string_view need not end in a null character.
    return mode == QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

TimeAxis::TimeAxis(plot::Edge edge, QWidget* parent) : InlineLabelAxis(edge, parent) {
    set_mode(qtext(TIME_SECONDS), std::nullopt);
}

void TimeAxis::set_mode(const QString& mode, std::optional<double> origin) {
    bool known = false;
    for (auto f : TIME_FORMATS) known = known || mode == qtext(f);
    // An unknown name falls back to seconds, so the later mode tests meet only names from
    // TIME_FORMATS.
    mode_ = known ? mode : qtext(TIME_SECONDS);
    origin_ = origin;
    if (mode_ == qtext(TIME_SECONDS)) {
        set_label(QString(), QStringLiteral("s"));
        show_label(true);
    } else {
        set_label(QString(), QString());
        show_label(false);
    }
    invalidate();
}

void TimeAxis::set_origin(std::optional<double> origin) {
    if (origin == origin_) return;
    origin_ = origin;
    invalidate();
}

std::vector<QString> TimeAxis::tick_strings(std::span<const double> values, double scale, double spacing) const {
    if (is_mode(mode_, TIME_SECONDS)) return InlineLabelAxis::tick_strings(values, scale, spacing);
    std::vector<QString> out;
    out.reserve(values.size());
    const int decimals = tick_decimals(spacing);
    // Absolute mode without an origin has no date to add to and falls through to the hms texts.
    if (is_mode(mode_, TIME_ABSOLUTE) && origin_) {
        const auto r = range();
        const double span = r ? std::fabs(r->max - r->min) : 0.0;
        // A missing range counts as span 0 and so does not select the seconds-only form.
        const bool seconds_only = span > 0 && span < ABSOLUTE_SECONDS_ONLY_SPAN_S;
        for (double v : values) out.push_back(QString::fromStdString(format_absolute(*origin_ + v, decimals, seconds_only)));
        return out;
    }
    for (double v : values) out.push_back(QString::fromStdString(format_hms(v, decimals)));
    return out;
}

void TimeAxis::update_auto_si_prefix() {
    const auto r = range();
    if (!is_mode(mode_, TIME_SECONDS) || !label_visible() || !r) {
        // Removes a prefix left from the seconds mode; the label is placed again only when set_si
        // reports a change.
        if (set_si(1.0, QString())) place_label();
        return;
    }
    const double span = std::fabs(r->max - r->min) * scale();
    // Written as a negation so that a NaN span goes to the base class as well as a zero one.
    if (!(span > 0)) {
        InlineLabelAxis::update_auto_si_prefix();
        return;
    }
    const auto [s, prefix] = si_time_scale(span);
    // The prefix text is kept while it stays the same: no string per frame.
    if (prefix != prefix_key_) {
        prefix_key_ = prefix;
        prefix_text_ = QString::fromStdString(prefix);
    }
    if (set_si(s, prefix_text_)) place_label();
}

}  // namespace kelvara::ui
