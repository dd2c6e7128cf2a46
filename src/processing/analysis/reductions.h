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

// Two sums over [begin, end) in one sweep, each added exactly as
// pairwise_sum adds it alone (the same partial sums in the same order).
struct SumPair {
    double first = 0.0;
    double second = 0.0;
};

template <typename First, typename Second>
SumPair pairwise_sums(std::size_t begin, std::size_t end, const First& first, const Second& second) {
    const std::size_t n = end - begin;
    if (n < 8) {
        SumPair s;
        for (std::size_t i = begin; i < end; ++i) {
            s.first += first(i);
            s.second += second(i);
        }
        return s;
    }
    if (n <= 128) {
        double r[8];
        double q[8];
        for (std::size_t j = 0; j < 8; ++j) {
            r[j] = first(begin + j);
            q[j] = second(begin + j);
        }
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8) {
            for (std::size_t j = 0; j < 8; ++j) {
                r[j] += first(begin + i + j);
                q[j] += second(begin + i + j);
            }
        }
        SumPair s{((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7])),
                  ((q[0] + q[1]) + (q[2] + q[3])) + ((q[4] + q[5]) + (q[6] + q[7]))};
        for (; i < n; ++i) {
            s.first += first(begin + i);
            s.second += second(begin + i);
        }
        return s;
    }
    std::size_t half = n / 2;
    half -= half % 8;
    const SumPair low = pairwise_sums(begin, begin + half, first, second);
    const SumPair high = pairwise_sums(begin + half, end, first, second);
    return {low.first + high.first, low.second + high.second};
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
