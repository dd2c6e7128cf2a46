#pragma once
// The achieved sample rate of a run: one acquired series (the first with
// samples after Start) is the reference, and its samples and time span give
// the average rate, the period and the elapsed time shown in the status bar.
#include "shared/threading/shared_array.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace kelvara::ui {

// A number with `decimals` decimals and commas grouping thousands ("1,234.5").
QString format_grouped(double value, int decimals);
// The period text: "452.0 µs" below 1 ms, "5.000 ms" below 1 s, else "1.250 s".
QString format_period(double seconds);

class RateStats {
public:
    struct Labels {
        QString rate;
        QString period;
        QString elapsed;
    };

    void reset();
    // Folds one series of a batch in, under the name as received: series
    // without samples and derived series ("calc:", "const:") never count.
    void accumulate(std::string_view name, const SharedArray<double>& timestamps);
    // "   avg: {rate} Hz", "   period: {period}", "   t: {h:mm:ss.s}"; the
    // empty form ("—") until two samples span a positive time.
    Labels labels() const;

    const std::optional<std::string>& reference() const { return reference_; }
    long long sample_count() const { return count_; }
    double first_time() const { return first_; }
    double last_time() const { return last_; }

private:
    std::optional<std::string> reference_;
    long long count_ = 0;
    double first_ = 0.0;
    double last_ = 0.0;
};

}  // namespace kelvara::ui
