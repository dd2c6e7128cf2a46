/*
 * Steps the firmware model tick by tick and reads it the way a probe would: raw 32-bit words are
 * copied out of the model's memory at the offsets the ELF gives, then decoded into one series per
 * channel. The ELF's symbols and the compiled-in struct must agree, so size and address range are
 * checked before the first tick. Rows are gathered into blocks, and each block goes to the sink in
 * time order before the next is computed.
 */
#include "example_run.h"

#include "firmware/demo.h"
#include "processing/chunk_reader.h"
#include "processing/source_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kelvara::examples {
namespace {

// The name of the firmware's live block in its debug information.
constexpr const char* LIVE_BLOCK = "demo";
// Samples decoded at a time, as a probe's reads arrive in chunks.
constexpr std::size_t BLOCK_ROWS = 8192;
// The model's memory is the target's: both little-endian.
static_assert(std::endian::native == std::endian::little);

}  // namespace

// Times must ascend: the run walks this list once, front to back. A run shorter than an entry's
// time ends without applying it.
const std::vector<SetpointWrite>& example_setpoint_writes() {
    // Up, down, into overload, out of range (the machine faults and the wave
    // fades) and back: every reaction of the firmware within the run.
    static const std::vector<SetpointWrite> writes = {
        {45.0, 2.5f}, {90.0, 0.5f}, {135.0, 3.5f}, {180.0, 6.0f}, {200.0, 1.5f}, {250.0, 3.0f}, {290.0, 1.0f},
    };
    return writes;
}

void run_example_firmware(const ChannelRegistry& registry, double seconds, const RunSink& sink) {
    const auto symbols = registry.symbols();
    const ElfSymbol* block = symbols ? symbols->find(LIVE_BLOCK) : nullptr;
    if (block == nullptr) throw std::runtime_error(fmt::format("the example firmware has no variable {}", LIVE_BLOCK));
    // Offsets come from the ELF but bytes come from the model, so blocks of different size would
    // pair names with the wrong memory.
    if (block->size_bytes != static_cast<std::int64_t>(sizeof(demo)))
        throw std::runtime_error(fmt::format("the firmware's {} holds {} bytes, the model's {}", LIVE_BLOCK,
                                             block->size_bytes, sizeof(demo)));
    const std::uint64_t base = block->address;

    // The words a probe reads for these channels, and how each is decoded.
    ipc::CoreConfig config;
    for (const auto address : registry.addresses()) {
        // A whole word must fit, or the copy below would read past the model: with a 64-byte block
        // the last accepted address is base + 60.
        if (address < base || address + 4 > base + sizeof(demo))
            throw std::runtime_error(fmt::format("the example watches 0x{:08X}, outside {}", address, LIVE_BLOCK));
        config.addresses.push_back(static_cast<std::uint32_t>(address));
    }
    const processing::SourceMap sources = processing::build_source_map(registry);
    const processing::ColumnIndex columns = processing::column_index(config);

    demo model{};
    demo_state state{};
    demo_init(&model, &state);
    const auto& writes = example_setpoint_writes();
    auto next_write = writes.begin();

    // Both ends of the run are sampled: 2 seconds give 2001 rows, from 0.000 to 2.000.
    const auto total = static_cast<std::size_t>(std::llround(seconds * DEMO_TICK_HZ)) + 1;
    processing::Chunk chunk;
    chunk.columns = config.addresses.size();
    std::size_t k = 0;
    while (k < total) {
        // The last block is shorter: 10001 rows split into 8192 and 1809. Model, state and
        // next_write live outside the loop, so the run continues unbroken across blocks.
        chunk.rows = std::min(BLOCK_ROWS, total - k);
        chunk.timestamps.resize(chunk.rows);
        chunk.values.resize(chunk.rows * chunk.columns);
        for (std::size_t row = 0; row < chunk.rows; ++row, ++k) {
            // Row 0 shows the block as demo_init left it. Later rows apply due writes before the
            // tick, so the write at 45.0 s already shows in sample 45000.
            if (k > 0) {
                const double now = static_cast<double>(k) / DEMO_TICK_HZ;
                while (next_write != writes.end() && next_write->at_s <= now) model.setpoint = (next_write++)->value;
                demo_tick(&model, &state);
            }
            chunk.timestamps[row] = static_cast<double>(k) / DEMO_TICK_HZ;
            const auto* image = reinterpret_cast<const unsigned char*>(&model);
            for (std::size_t j = 0; j < chunk.columns; ++j) {
                std::uint32_t word = 0;
                std::memcpy(&word, image + (config.addresses[j] - base), sizeof word);
                chunk.values[row * chunk.columns + j] = word;
            }
        }
        const auto times = make_shared_array(chunk.timestamps);
        RunBlock series;
        for (std::size_t j = 0; j < chunk.columns; ++j) {
            const auto found = sources.by_address.find(config.addresses[j]);
            if (found == sources.by_address.end()) continue;  // continues a wider variable
            // Several channels can share one address, and each gets its own series from the same
            // column.
            for (const ChannelSource& source : found->second) {
                std::vector<double> values;
                processing::decode_source(chunk, j, source, columns, values);
                series.emplace_back(source.symbol.qualified_name, make_shared_array(std::move(values)));
            }
        }
        sink(times, series);
    }
}

}  // namespace kelvara::examples
