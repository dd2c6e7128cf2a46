#pragma once
// Accurate double-precision reductions shared by the analysis modules:
// pairwise summation (blocks of eight partial sums, halves above 128 terms),
// which keeps the rounding error logarithmic in the length.

#include <cstddef>
#include <span>

namespace kelvara::analysis {

// Sum of term(i) for i in [begin, end).
template <typename Term>
double pairwise_sum(std::size_t begin, std::size_t end, const Term& term) {
    const std::size_t n = end - begin;
    if (n < 8) {
        double s = 0.0;
        for (std::size_t i = begin; i < end; ++i) s += term(i);
        return s;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t j = 0; j < 8; ++j) r[j] = term(begin + j);
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8) {
            for (std::size_t j = 0; j < 8; ++j) r[j] += term(begin + i + j);
        }
        double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) s += term(begin + i);
        return s;
    }
    std::size_t half = n / 2;
    half -= half % 8;
    return pairwise_sum(begin, begin + half, term) + pairwise_sum(begin + half, end, term);
}

inline double sum_of(std::span<const double> x) {
    return pairwise_sum(0, x.size(), [x](std::size_t i) { return x[i]; });
}

// Mean of a non-empty array.
inline double mean_of(std::span<const double> x) { return sum_of(x) / static_cast<double>(x.size()); }

// Sum of (x - centre)^2.
inline double squared_deviation_sum(std::span<const double> x, double centre) {
    return pairwise_sum(0, x.size(), [x, centre](std::size_t i) {
        const double d = x[i] - centre;
        return d * d;
    });
}

}  // namespace kelvara::analysis
