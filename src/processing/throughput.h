#pragma once
// What the processing thread read in one statistics window, and the debug
// line that reports it. Chunks are not always full (a batch is also sent when
// it has waited long enough), so the rate counts the rows actually read.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace kelvara::processing {

class Throughput {
public:
    // One chunk of `rows` read cycles of the core (probe id, core id).
    void add_chunk(std::size_t rows, std::pair<int, int> core);

    int chunks() const { return chunks_; }
    std::uint64_t rows() const { return rows_; }
    // Samples per second of each channel over elapsed seconds: the rows read
    // per core that delivered; 0 when nothing was read or no time passed.
    double samples_per_channel(double elapsed) const;
    // "<chunks> chunks in <elapsed> s, <rate> samples/s per channel".
    std::string line(double elapsed) const;

private:
    int chunks_ = 0;
    std::uint64_t rows_ = 0;
    std::set<std::pair<int, int>> cores_;
};

}  // namespace kelvara::processing
