/*
 * Adds up the chunks of one statistics window and turns the totals into a per-channel rate for a
 * log line.
 */
#include "processing/throughput.h"

#include <fmt/format.h>

namespace kelvara::processing {

void Throughput::add_chunk(std::size_t rows, std::pair<int, int> core) {
    ++chunks_;
    rows_ += rows;
    cores_.insert(core);
}

double Throughput::samples_per_channel(double elapsed) const {
    if (elapsed <= 0 || cores_.empty()) return 0.0;
    // 600 rows from two cores over 2 s give 600 / 2 / 2 = 150.
    return static_cast<double>(rows_) / static_cast<double>(cores_.size()) / elapsed;
}

std::string Throughput::line(double elapsed) const {
    return fmt::format("{} chunks in {:.1f} s, {:.1f} samples/s per channel", chunks_, elapsed,
                       samples_per_channel(elapsed));
}

}  // namespace kelvara::processing
