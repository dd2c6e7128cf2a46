// The ELF Symbols dock with a large image: building the tree from about
// 50,000 variables (scalars, structures with member arrays, a long buffer)
// and re-filtering it per keystroke. Targets: the tree in under 1 s, a
// keystroke in under 50 ms. The symbols are generated in the shape the
// parser gives (members before their aggregate).
#include "shared/records/channel.h"
#include "ui/panels/variables/channel_browser.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include "harness/bench_run.h"

namespace {

using kelvara::ElfSymbol;
using kelvara::SymbolType;

// Appends one record. The count stays empty for scalars and structures; the ARRAY entries pass
// their element count.
void add(std::vector<ElfSymbol>& out, std::string name, SymbolType type, std::uint64_t address, std::int64_t size,
         std::optional<std::int64_t> count = std::nullopt) {
    ElfSymbol s;
    s.qualified_name = std::move(name);
    s.type = type;
    s.address = address;
    s.size_bytes = size;
    s.array_count = count;
    out.push_back(std::move(s));
}

// Yields 48,097 symbols: 20,000 scalars, 500 nodes of 48 entries each (four channels of 7, 16
// counters, four more), and the buffer's 4,096 elements plus its aggregate.
std::vector<ElfSymbol> make_symbols() {
    std::vector<ElfSymbol> out;
    std::uint64_t address = 0x20000000;
    // The address advances before it is used, so g_0 lands at 0x20000004.
    for (int i = 0; i < 20000; ++i) add(out, fmt::format("g_{}", i), SymbolType::UINT32, address += 4, 4);
    for (int n = 0; n < 500; ++n) {
        const std::string node = fmt::format("node{}", n);
        // Kept because the node's own entry comes after its members have moved the address on: 4 *
        // 16 + 64 + 8 gives a size of 136.
        const std::uint64_t base = address;
        for (int c = 0; c < 4; ++c) {
            const std::string chan = fmt::format("{}.chan[{}]", node, c);
            add(out, chan + ".gain", SymbolType::UINT16, address += 2, 2);
            add(out, chan + ".offset", SymbolType::INT16, address += 2, 2);
            for (int a = 0; a < 3; ++a) add(out, fmt::format("{}.axis[{}]", chan, a), SymbolType::FLOAT32, address += 4, 4);
            // The literal sizes follow from the members above, 3 * 4 = 12 here and 2 + 2 + 12 = 16
            // for the channel, so a changed member means changing them too.
            add(out, chan + ".axis", SymbolType::ARRAY, address - 12, 12, 3);
            add(out, chan, SymbolType::STRUCT, address - 16, 16);
        }
        add(out, node + ".chan", SymbolType::ARRAY, base, 64, 4);
        for (int k = 0; k < 16; ++k) add(out, fmt::format("{}.counters[{}]", node, k), SymbolType::UINT32, address += 4, 4);
        add(out, node + ".counters", SymbolType::ARRAY, address - 64, 64, 16);
        add(out, node + ".filtered", SymbolType::FLOAT64, address += 8, 8);
        add(out, node, SymbolType::STRUCT, base, static_cast<std::int64_t>(address - base));
    }
    // The address itself stays put here, so the aggregate below shares buffer[0]'s address.
    for (int i = 0; i < 4096; ++i) add(out, fmt::format("buffer[{}]", i), SymbolType::UINT8, address + i, 1);
    add(out, "buffer", SymbolType::ARRAY, address, 4096, 4096);
    return out;
}

const std::vector<ElfSymbol>& symbols() {
    static const std::vector<ElfSymbol> s = make_symbols();
    return s;
}

// One panel serves all iterations, so those after the first populate a tree that is already
// filled. Processing events inside the loop counts the work Qt has queued as well.
void BM_PopulateTree(benchmark::State& state) {
    kelvara::ui::ChannelBrowserPanel panel;
    panel.resize(420, 700);
    panel.show();
    for (auto _ : state) {
        panel.populate_symbols(symbols());
        QApplication::processEvents();
    }
    state.counters["symbols"] = static_cast<double>(symbols().size());
}

void BM_FilterKeystroke(benchmark::State& state) {
    kelvara::ui::ChannelBrowserPanel panel;
    panel.resize(420, 700);
    panel.show();
    panel.populate_symbols(symbols());
    // Neighbouring texts differ, also across the wrap from the empty one to "n", because QLineEdit
    // signals no change when the same text is set again.
    const char* texts[] = {"n", "no", "nod", "node", "node1", "node12", "node1", "node", "g_1", ""};
    std::size_t i = 0;
    for (auto _ : state) {
        panel.filter_edit()->setText(QString::fromLatin1(texts[i++ % std::size(texts)]));
        QApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(BM_PopulateTree)->Unit(benchmark::kMillisecond)->Iterations(3);
// Twenty iterations go through the ten texts exactly twice, weighting each equally.
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin here, so the variable must already be set; a value from the
    // environment is kept.
    QApplication app(argc, argv);
    // This first call also builds the list, keeping its generation out of the timed loops.
    std::fprintf(stderr, "Symbols: %zu\n", symbols().size());
    kelvara::bench::run_benchmarks(argc, argv);
    return 0;
}
