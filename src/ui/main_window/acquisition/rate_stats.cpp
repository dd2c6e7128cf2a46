/*
 * Turns the timestamps of one reference series into rate, period and elapsed texts. accumulate
 * picks the reference and keeps only a count with the first and last time, from which labels
 * derives the figures on demand; reset lets the next run pick a new reference.
 */
#include "ui/main_window/acquisition/rate_stats.h"

#include "shared/text/number_text.h"
#include "ui/dashboard/widgets/common/time_format.h"

namespace kelvara::ui {

QString format_grouped(double value, int decimals) {
    return QString::fromStdString(group_thousands(fixed_text(value, decimals)));
}

QString format_period(double seconds) {
    if (seconds < 0.001) return format_grouped(seconds * 1'000'000.0, 1) + QStringLiteral(" µs");
    if (seconds < 1.0) return format_grouped(seconds * 1000.0, 3) + QStringLiteral(" ms");
    return format_grouped(seconds, 3) + QStringLiteral(" s");
}

void RateStats::reset() {
    reference_.reset();
    count_ = 0;
    first_ = 0.0;
    last_ = 0.0;
}

void RateStats::accumulate(std::string_view name, const SharedArray<double>& timestamps) {
    if (!timestamps || timestamps->empty()) return;
    if (name.starts_with("calc:") || name.starts_with("const:")) return;
    if (!reference_) {
        reference_ = std::string(name);
        first_ = timestamps->front();
    }
    // Other series are ignored, since adding their samples would multiply the rate by the number
    // of channels.
    if (*reference_ != name) return;
    count_ += static_cast<long long>(timestamps->size());
    last_ = timestamps->back();
}

RateStats::Labels RateStats::labels() const {
    const double elapsed = last_ - first_;
    // The negated test also catches NaN, and it keeps the divisions below from a zero divisor.
    if (count_ < 2 || !(elapsed > 0.0)) {
        return {QStringLiteral("   avg: — Hz"), QStringLiteral("   period: —"), QStringLiteral("   t: —")};
    }
    // Samples enclose one interval fewer than their count: 201 samples over 1.0 s give 200.0 Hz
    // and 5.000 ms.
    const double intervals = static_cast<double>(count_ - 1);
    return {QStringLiteral("   avg: ") + format_grouped(intervals / elapsed, 1) + QStringLiteral(" Hz"),
            QStringLiteral("   period: ") + format_period(elapsed / intervals),
            QStringLiteral("   t: ") + QString::fromStdString(format_hms(elapsed, 1))};
}

}  // namespace kelvara::ui
