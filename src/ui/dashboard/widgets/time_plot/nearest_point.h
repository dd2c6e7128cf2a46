#pragma once
// The drawn point nearest in time to a position, shared by the plots'
// hover read-outs and click hit-tests.
#include <cstddef>
#include <span>

namespace kelvara::ui {

// Index into ascending `times` (not empty) of the point nearest to x: the
// first before the first, the last past the last, the earlier on a tie.
std::size_t nearest_index(std::span<const double> times, double x);

}  // namespace kelvara::ui
