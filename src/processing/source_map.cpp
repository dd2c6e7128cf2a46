/*
 * Links the variables of a core to the words read from it and turns those words into doubles.
 * build_source_map groups sources by start address and notes the words that merely continue a
 * wider variable, while column_index tells where each address sits in a chunk. decode_source uses
 * that index to join a variable's words row by row; words_as_float32 handles a column on its own.
 */
#include "processing/source_map.h"

#include "processing/type_interpreter.h"

#include <algorithm>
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
        // The first channel with a given address and name wins; later ones are dropped even if
        // their size differs.
        if (!seen.emplace(src.read_address, src.symbol.qualified_name).second) continue;
        map.by_address[src.read_address].push_back(src);
        const auto words = read_words(src.read_address, src.read_size);
        for (std::size_t k = 1; k < words.size(); ++k) map.continuation.insert(words[k]);
    }
    // Done after the loop, since a later channel may start at a word already noted as a
    // continuation. Such a word has a variable of its own.
    for (const auto& [address, sources] : map.by_address) map.continuation.erase(address);
    return map;
}

ColumnIndex column_index(const ipc::CoreConfig& config) {
    ColumnIndex index;
    // emplace keeps the first column if an address is listed twice.
    for (std::size_t j = 0; j < config.addresses.size(); ++j) index.emplace(config.addresses[j], j);
    return index;
}

void decode_source(const Chunk& chunk, std::size_t column, const ChannelSource& source, const ColumnIndex& columns,
                   std::vector<double>& out) {
    // Column and shift of each word beyond the first; absent words read as
    // zero. A read spans at most MAX_READ_BYTES, so the words fit on the stack.
    constexpr std::size_t MAX_WORDS = (MAX_READ_BYTES + READ_WORD_BYTES - 1) / READ_WORD_BYTES;
    std::pair<std::size_t, int> upper[MAX_WORDS];
    std::size_t n_upper = 0;
    const std::int64_t size = std::clamp<std::int64_t>(source.read_size, 0, MAX_READ_BYTES);
    // Rounds up to whole words and gives at least one: with 4-byte words, size 6 gives 2 and size
    // 0 gives 1.
    const std::int64_t n_words = std::max<std::int64_t>(1, (size + READ_WORD_BYTES - 1) / READ_WORD_BYTES);
    for (std::int64_t k = 1; k < n_words && n_upper < MAX_WORDS; ++k) {
        const auto it = columns.find(source.read_address + static_cast<std::uint64_t>(k * READ_WORD_BYTES));
        // The shift is stored with the column, so an absent word leaves its own bits zero without
        // moving the words after it.
        if (it != columns.end()) upper[n_upper++] = {it->second, static_cast<int>(32 * k)};
    }
    out.resize(chunk.rows);
    if (n_upper == 0) {
        for (std::size_t r = 0; r < chunk.rows; ++r) out[r] = TypeInterpreter::interpret(chunk.value(r, column), source);
        return;
    }
    for (std::size_t r = 0; r < chunk.rows; ++r) {
        // The first word fills the low 32 bits: words 2 and 1 combine to 0x100000002.
        std::uint64_t raw = chunk.value(r, column);
        for (std::size_t u = 0; u < n_upper; ++u)
            raw |= static_cast<std::uint64_t>(chunk.value(r, upper[u].first)) << upper[u].second;
        out[r] = TypeInterpreter::interpret(raw, source);
    }
}

void words_as_float32(const Chunk& chunk, std::size_t column, std::vector<double>& out) {
    out.resize(chunk.rows);
    // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0, not 1065353216.
    for (std::size_t r = 0; r < chunk.rows; ++r)
        out[r] = static_cast<double>(std::bit_cast<float>(chunk.value(r, column)));
}

}  // namespace kelvara::processing
