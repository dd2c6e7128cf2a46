#include "processing/integrator.h"

#include "shared/program/errors.h"

#include <cmath>
#include <limits>

namespace kelvara {
namespace {

void check_lengths(std::span<const double> t, std::span<const double> v) {
    if (t.size() != v.size()) throw ValueError("times and values must have the same length");
}

}  // namespace

void TrapezoidIntegrator::reset() {
    total_ = 0.0;
    last_t_.reset();
    last_v_ = 0.0;
    points_ = 0;
}

// One loop serves every batch: strictly increasing batches (the common case)
// and out-of-order ones go through the same per-sample rule, so a batch split
// anywhere gives bit-identical outputs and totals. Only local copies of the
// state are touched in the loop; they are stored once at the end.
template <typename Sink>
void TrapezoidIntegrator::run(std::span<const double> t, std::span<const double> v, Sink&& sink) {
    double total = total_;
    double last_v = last_v_;
    std::int64_t points = points_;
    bool has_last = last_t_.has_value();
    double last_t = has_last ? *last_t_ : 0.0;

    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double ti = t[i];
        const double vi = v[i];
        if (!std::isfinite(ti) || !std::isfinite(vi)) {
            sink(i, std::numeric_limits<double>::quiet_NaN());
            continue;
        }
        if (!has_last) {
            has_last = true;
            last_t = ti;
            last_v = vi;
            ++points;
        } else if (ti > last_t) {
            total += (vi + last_v) / 2.0 * (ti - last_t);
            last_t = ti;
            last_v = vi;
            ++points;
        }
        sink(i, total);
    }

    total_ = total;
    last_v_ = last_v;
    points_ = points;
    if (has_last) last_t_ = last_t;
}

std::vector<double> TrapezoidIntegrator::process(std::span<const double> t, std::span<const double> v) {
    std::vector<double> out;
    process_into(t, v, out);
    return out;
}

void TrapezoidIntegrator::process_into(std::span<const double> t, std::span<const double> v,
                                       std::vector<double>& out) {
    check_lengths(t, v);
    out.resize(t.size());
    double* data = out.data();
    run(t, v, [data](std::size_t i, double x) { data[i] = x; });
}

double TrapezoidIntegrator::accumulate(std::span<const double> t, std::span<const double> v) {
    check_lengths(t, v);
    run(t, v, [](std::size_t, double) {});
    return total_;
}

std::optional<double> integral_total(std::span<const double> times, std::span<const double> values) {
    TrapezoidIntegrator integrator;
    const double total = integrator.accumulate(times, values);
    if (!integrator.is_measurable() || !std::isfinite(total)) return std::nullopt;
    return total;
}

}  // namespace kelvara
