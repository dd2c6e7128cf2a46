#include "processing/source_map.h"

#include "processing/type_interpreter.h"

#include <bit>
#include <set>
#include <string>
#include <utility>

namespace kelvara::processing {

SourceMap build_source_map(const ChannelRegistry& registry) {
    SourceMap map;
    std::set<std::pair<std::uint64_t, std::string>> seen;
    for (const ChannelPtr& ch : registry.active_channels()) {
        if (!ch->source) continue;
        const ChannelSource& src = *ch->source;
        if (!seen.emplace(src.read_address, src.symbol.qualified_name).second) continue;
        map.by_address[src.read_address].push_back(src);
        const auto words = read_words(src.read_address, src.read_size);
        for (std::size_t k = 1; k < words.size(); ++k) map.continuation.insert(words[k]);
    }
    for (const auto& [address, sources] : map.by_address) map.continuation.erase(address);
    return map;
}

ColumnIndex column_index(const ipc::CoreConfig& config) {
    ColumnIndex index;
    for (std::size_t j = 0; j < config.addresses.size(); ++j) index.emplace(config.addresses[j], j);
    return index;
}

std::vector<double> decode_source(const Chunk& chunk, std::size_t column, const ChannelSource& source,
                                  const ColumnIndex& columns) {
    const auto words = read_words(source.read_address, source.read_size);
    // Column of each word beyond the first; absent words read as zero.
    std::vector<std::pair<std::size_t, int>> upper;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const auto it = columns.find(words[k]);
        if (it != columns.end()) upper.emplace_back(it->second, static_cast<int>(32 * k));
    }
    std::vector<double> out(chunk.rows);
    for (std::size_t r = 0; r < chunk.rows; ++r) {
        std::uint64_t raw = chunk.value(r, column);
        for (const auto& [col, shift] : upper) raw |= static_cast<std::uint64_t>(chunk.value(r, col)) << shift;
        out[r] = TypeInterpreter::interpret(raw, source);
    }
    return out;
}

std::vector<double> words_as_float32(const Chunk& chunk, std::size_t column) {
    std::vector<double> out(chunk.rows);
    for (std::size_t r = 0; r < chunk.rows; ++r)
        out[r] = static_cast<double>(std::bit_cast<float>(chunk.value(r, column)));
    return out;
}

}  // namespace kelvara::processing
