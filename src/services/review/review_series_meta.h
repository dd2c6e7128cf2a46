#pragma once
// What a drawn review series leaves out of the recording it was read from.
#include <cstdint>

namespace kelvara::review {

struct ReviewSeriesMeta {
    bool decimated = false;  // fewer points drawn than the recording holds in that span
    double t_start = 0.0;    // review axis
    double t_end = 0.0;
    std::int64_t samples = 0;  // samples of the full-resolution series
    bool refinable = true;     // false for a stateful calculated variable

    friend bool operator==(const ReviewSeriesMeta&, const ReviewSeriesMeta&) = default;
};

}  // namespace kelvara::review
