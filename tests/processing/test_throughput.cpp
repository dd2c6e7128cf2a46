// The processing thread's rate line counts the rows it read, not full chunks.
#include "processing/throughput.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvara::processing {
namespace {

TEST(Throughput, TheRateCountsRowsReadPerCore) {
    struct Chunk {
        std::size_t rows;
        std::pair<int, int> core;
    };
    const struct {
        const char* what;
        std::vector<Chunk> chunks;
        double elapsed;
        std::string line;
    } cases[] = {
        // Chunks sent by the latency limit hold a few rows each, far fewer
        // than a full chunk's 1,000.
        {"short chunks", {{30, {0, 0}}, {31, {0, 0}}, {30, {0, 0}}}, 1.0, "3 chunks in 1.0 s, 91.0 samples/s per channel"},
        {"two cores share the window", {{100, {0, 0}}, {100, {0, 1}}, {100, {0, 0}}, {100, {0, 1}}}, 2.0,
         "4 chunks in 2.0 s, 100.0 samples/s per channel"},
        {"two probes", {{50, {0, 0}}, {150, {1, 0}}}, 0.5, "2 chunks in 0.5 s, 200.0 samples/s per channel"},
        {"nothing read", {}, 5.0, "0 chunks in 5.0 s, 0.0 samples/s per channel"},
        {"no time passed", {{10, {0, 0}}}, 0.0, "1 chunks in 0.0 s, 0.0 samples/s per channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Throughput t;
        for (const auto& chunk : c.chunks) t.add_chunk(chunk.rows, chunk.core);
        EXPECT_EQ(t.line(c.elapsed), c.line);
    }
}

}  // namespace
}  // namespace kelvara::processing
