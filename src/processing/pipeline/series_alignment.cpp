/*
 * Brings several recorded series onto the sample times of the first one. align_series passes each
 * series through finite_samples, cuts the first to the requested range to form the grid, then
 * reuses another series' values where its times match and calls interpolate_clamped where they
 * don't. The results are spans, so the storage behind them travels along in the grid's hold list
 * or in the interpolated vectors. Sample times must ascend, and nothing here sorts or checks them.
 */
#include "processing/pipeline/series_alignment.h"

#include <algorithm>
#include <cmath>

namespace kelvara::pipeline {

size_t Series::size() const {
    // A missing array counts as no samples, so finite_samples may dereference both once the size
    // is above zero.
    if (!t || !v) return 0;
    return std::min(t->size(), v->size());
}

std::vector<double> interpolate_clamped(std::span<const double> x, std::span<const double> xp,
                                        std::span<const double> fp) {
    const size_t n = std::min(xp.size(), fp.size());
    std::vector<double> out(x.size());
    if (n == 0) return out;
    size_t hint = 0;  // grids ascend, so each search starts where the last ended
    double last_x = -INFINITY;
    for (size_t i = 0; i < x.size(); ++i) {
        const double xi = x[i];
        if (std::isnan(xi)) {
            out[i] = NAN;
            continue;
        }
        if (xi <= xp[0]) {
            out[i] = fp[0];
            continue;
        }
        if (xi >= xp[n - 1]) {
            out[i] = fp[n - 1];
            continue;
        }
        // The hint holds only while x does not step back: then xp[hint] <= last_x <= xi, and the
        // search ends past hint. A smaller xi searches from 0 again.
        const size_t from = xi >= last_x ? hint : 0;
        last_x = xi;
        // j: the last sample at or before xi (xp[0] < xi < xp[n-1], so 0 <= j < n-1).
        const auto it = std::upper_bound(xp.begin() + static_cast<std::ptrdiff_t>(from),
                                         xp.begin() + static_cast<std::ptrdiff_t>(n), xi);
        const size_t j = static_cast<size_t>(it - xp.begin()) - 1;
        hint = j;
        if (xp[j] == xi) {
            out[i] = fp[j];
            continue;
        }
        // Here xp[j] < xi < xp[j + 1], so the divisor is above zero even if times repeat. Times 0
        // and 10 with values 0 and 5 give 2 at time 4.
        const double slope = (fp[j + 1] - fp[j]) / (xp[j + 1] - xp[j]);
        double r = slope * (xi - xp[j]) + fp[j];
        // Infinite samples can make this NaN: from +inf down to 1 the slope is -inf, and -inf +
        // inf is NaN. Measured from the right end it gives +inf. Two equal infinities fail both
        // ways and yield that infinity.
        if (std::isnan(r)) {
            r = slope * (xi - xp[j + 1]) + fp[j + 1];
            if (std::isnan(r) && fp[j] == fp[j + 1]) r = fp[j];
        }
        out[i] = r;
    }
    return out;
}

std::optional<SeriesView> finite_samples(const Series& s) {
    const size_t n = s.size();
    if (n == 0) return std::nullopt;
    const double* t = s.t->data();
    const double* v = s.v->data();
    size_t finite = 0;
    for (size_t i = 0; i < n; ++i) finite += std::isfinite(t[i]) && std::isfinite(v[i]);
    if (finite == 0) return std::nullopt;
    if (finite == n) return SeriesView{{t, n}, {v, n}, {s.t, s.v}};
    auto ft = std::make_shared<std::vector<double>>();
    auto fv = std::make_shared<std::vector<double>>();
    ft->reserve(finite);
    fv->reserve(finite);
    for (size_t i = 0; i < n; ++i) {
        if (std::isfinite(t[i]) && std::isfinite(v[i])) {
            ft->push_back(t[i]);
            fv->push_back(v[i]);
        }
    }
    SeriesView out{*ft, *fv, {}};
    // Moving the pointers leaves the vectors where they are, so the spans taken above stay valid.
    out.hold = {std::move(ft), std::move(fv)};
    return out;
}

namespace {

bool same_times(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return false;
    if (a.data() == b.data()) return true;
    return std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

std::optional<Alignment> align_series(const std::vector<Series>& series, std::optional<double> lo,
                                      std::optional<double> hi) {
    if (series.empty()) return std::nullopt;
    std::vector<SeriesView> views;
    views.reserve(series.size());
    for (const Series& s : series) {
        auto view = finite_samples(s);
        if (!view) return std::nullopt;
        views.push_back(std::move(*view));
    }

    Alignment a;
    const SeriesView& full = views.front();
    size_t first = 0;
    size_t end = full.t.size();
    if (lo || hi) {
        const auto& t = full.t;
        first = t.size();
        for (size_t i = 0; i < t.size(); ++i) {
            if (!lo || t[i] >= *lo) {
                first = i;
                break;
            }
        }
        end = 0;
        for (size_t i = t.size(); i > 0; --i) {
            if (!hi || t[i - 1] < *hi) {
                end = i;
                break;
            }
        }
        // Times 0, 1, 2, 3 cut to [1, 3) give first 1 and end 3, keeping 1 and 2. A range that
        // falls between two samples makes first equal end.
        if (first >= end) return std::nullopt;
    }
    a.grid = SeriesView{full.t.subspan(first, end - first), full.v.subspan(first, end - first), full.hold};

    a.values.reserve(views.size());
    a.interpolated.reserve(views.size());
    a.values.push_back(a.grid.v);
    for (size_t k = 1; k < views.size(); ++k) {
        const SeriesView& s = views[k];
        if (same_times(s.t, a.grid.t)) {
            a.values.push_back(s.v);
        } else if (s.t.data() == full.t.data() && s.t.size() == full.t.size()) {
            // Read from the very array the grid was cut from: the same cut.
            a.values.push_back(s.v.subspan(first, end - first));
        } else {
            a.interpolated.push_back(interpolate_clamped(a.grid.t, s.t, s.v));
            // The span points at the inner vector's heap buffer, which stays put when the outer
            // vector grows or the Alignment is moved.
            a.values.push_back(a.interpolated.back());
        }
        // The views die on return; this keeps alive the arrays their spans refer to, gathered
        // copies included.
        a.grid.hold.insert(a.grid.hold.end(), s.hold.begin(), s.hold.end());
    }
    return a;
}

}  // namespace kelvara::pipeline
