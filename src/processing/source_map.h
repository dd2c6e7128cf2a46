#pragma once
// Which variables the processing thread decodes from which read address of
// one core, and how a variable spanning several words is put back together.
#include "core/variables/channel_registry.h"
#include "processing/chunk_reader.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvara::processing {

struct SourceMap {
    // Read address to the sources read there, in registry order.
    std::unordered_map<std::uint64_t, std::vector<ChannelSource>> by_address;
    // Word addresses that only continue a wider variable starting below them.
    std::unordered_set<std::uint64_t> continuation;
};

// The active channels' sources, each (address, qualified name) pair once.
SourceMap build_source_map(const ChannelRegistry& registry);

// Column index of each configured word address.
using ColumnIndex = std::unordered_map<std::uint64_t, std::size_t>;
ColumnIndex column_index(const ipc::CoreConfig& config);

// The decoded series of one source whose first word is column `column`, one
// value per row into out (resized to the chunk's rows, its capacity kept): a
// wider variable takes its further words from the columns of the following
// addresses, least significant first, a missing word reading as zero.
void decode_source(const Chunk& chunk, std::size_t column, const ChannelSource& source, const ColumnIndex& columns,
                   std::vector<double>& out);

// A column's words read as IEEE single-precision bit patterns, into out.
void words_as_float32(const Chunk& chunk, std::size_t column, std::vector<double>& out);

}  // namespace kelvara::processing
