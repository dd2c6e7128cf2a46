#pragma once
// The frequency bin nearest a point of the spectrum's axis.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kelvara::ui {

// The bin nearest `x`: exactly halfway reads the lower bin; beyond either
// end reads the end bin. `freqs` is ascending and not empty.
inline std::size_t nearest_bin(const std::vector<double>& freqs, double x) {
    const auto it = std::lower_bound(freqs.begin(), freqs.end(), x);
    if (it == freqs.begin()) return 0;
    if (it == freqs.end()) return freqs.size() - 1;
    const std::size_t hi = static_cast<std::size_t>(it - freqs.begin());
    return (x - freqs[hi - 1]) <= (freqs[hi] - x) ? hi - 1 : hi;
}

}  // namespace kelvara::ui
