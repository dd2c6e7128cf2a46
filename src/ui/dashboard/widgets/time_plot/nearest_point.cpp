/*
 * Binary-searches the times, then compares the two neighbours of x.
 */
#include "ui/dashboard/widgets/time_plot/nearest_point.h"

#include <algorithm>

namespace kelvara::ui {

std::size_t nearest_index(std::span<const double> times, double x) {
    const auto after = std::lower_bound(times.begin(), times.end(), x);
    if (after == times.begin()) return 0;
    if (after == times.end()) return times.size() - 1;
    const auto i = static_cast<std::size_t>(after - times.begin());
    // With times 1 and 2 and x 1.5 both gaps are 0.5, so the earlier index wins.
    return (x - times[i - 1] <= times[i] - x) ? i - 1 : i;
}

}  // namespace kelvara::ui
