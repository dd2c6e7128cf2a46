// Symbol extraction on a large generated firmware: parse plus full expansion
// of every variable, against `readelf --debug-dump=info` of the same file.
//
// The firmware is generated and compiled with arm-none-eabi-gcc when the
// benchmark starts: tens of thousands of globals over many compile units,
// nested structures with bit fields and unions, and large arrays. Two sizes,
// given as compile units: 24 units make about 342 thousand entries, 73 units
// about 1.04 million (near the parser's entry limit).
#include "core/elf/parser.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include "harness/bench_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSmallUnits = 24;
constexpr int kLargeUnits = 73;
constexpr int kScalarsPerUnit = 1000;
constexpr int kNodesPerUnit = 80;
constexpr int kBuffersPerUnit = 1;
constexpr int kTablesPerUnit = 1;

const char* kHeader = R"(#include <stdint.h>
#include <stdbool.h>
typedef enum { ST_FAULT = -1, ST_IDLE, ST_RUN } state_t;
typedef struct {
    uint16_t gain;
    int16_t offset;
    float axis[3];
    struct { uint8_t lo : 3; uint8_t hi : 5; };
    state_t state;
} leaf_t;
typedef struct {
    leaf_t chan[4];
    uint32_t counters[16];
    union { uint32_t word; uint8_t bytes[4]; } raw;
    double filtered;
    volatile int64_t total;
    bool flags[8][2];
} node_t;
)";

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the sources, compiles and links them; returns the ELF path.
std::string build_firmware(const fs::path& dir, int units) {
    fs::create_directories(dir);
    std::ofstream(dir / "bench.h") << kHeader;
    std::ofstream(dir / "link.ld") << "MEMORY { FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 16M\n"
                                      "         RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64M }\n"
                                      "SECTIONS { .text : { *(.text*) *(.rodata*) } > FLASH\n"
                                      "  .data : { *(.data*) } > RAM AT > FLASH\n"
                                      "  .bss (NOLOAD) : { *(.bss* COMMON) } > RAM }\n";
    std::string objects;
    for (int u = 0; u < units; ++u) {
        std::ofstream src(dir / fmt::format("unit{}.c", u));
        src << "#include \"bench.h\"\n";
        for (int i = 0; i < kScalarsPerUnit; ++i) {
            static const char* kinds[] = {"uint8_t", "int16_t", "uint32_t", "int64_t", "float", "double", "bool",
                                          "state_t"};
            src << fmt::format("{} g{}_{};\n", kinds[i % 8], u, i);
        }
        for (int i = 0; i < kNodesPerUnit; ++i) {
            src << fmt::format("node_t node{}_{};\n", u, i);
        }
        for (int i = 0; i < kBuffersPerUnit; ++i) {
            src << fmt::format("uint8_t buffer{}_{}[4096];\n", u, i);
        }
        for (int i = 0; i < kTablesPerUnit; ++i) {
            src << fmt::format("leaf_t table{}_{}[128];\n", u, i);
        }
        if (u == 0) {
            src << "void _start(void) { for (;;) { } }\n";
        }
        objects += fmt::format(" '{}'", (dir / fmt::format("unit{}.c", u)).string());
    }
    const std::string elf = (dir / "bench.elf").string();
    const std::string command = fmt::format(
        "arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -g -O0 -ffreestanding -nostdlib -T '{}' {} -o '{}'",
        (dir / "link.ld").string(), objects, elf);
    if (run(command) != 0) {
        std::fprintf(stderr, "could not build the benchmark firmware:\n%s\n", command.c_str());
        std::exit(1);
    }
    return elf;
}

// Per size (compile units): the firmware, its entry count, readelf's peak.
std::map<int, std::string> g_elf;
std::map<int, std::size_t> g_entries;
std::map<int, long> g_readelf_peak_kb;

void BM_ParseAndExpand(benchmark::State& state) {
    const int units = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto symbols = kelvara::elf::ElfParser(g_elf[units]).parse();
        g_entries[units] = symbols.size();
        benchmark::DoNotOptimize(symbols);
        state.PauseTiming();  // freeing the map is not part of producing it
        symbols = {};
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(g_entries[units]);
}

// Runs readelf once; returns its wall time in ms or a negative number.
double run_readelf_once(int units);

void BM_ReadelfDebugDump(benchmark::State& state) {
    const int units = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (run_readelf_once(units) < 0) {
            state.SkipWithError("readelf not found");
            break;
        }
    }
}

double run_readelf_once(int units) {
    std::string& elf = g_elf[units];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string arg = "--debug-dump=info";
    char* argv[] = {const_cast<char*>("readelf"), arg.data(), elf.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "readelf", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1.0;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // A spawned child starts out sharing this process's memory, so its peak
    // includes ours: only the first run, before any parse, tells readelf's own.
    if (g_readelf_peak_kb[units] == 0) {
        g_readelf_peak_kb[units] = usage.ru_maxrss;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

BENCHMARK(BM_ParseAndExpand)->Arg(kSmallUnits)->Arg(kLargeUnits)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadelfDebugDump)
    ->Arg(kSmallUnits)
    ->Arg(kLargeUnits)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak memory one parse adds, in KiB: the parse runs in a child process,
// whose peak starts at this process's peak so far (taken as its resident size,
// so call this before any large work).
long parse_peak_kb(const std::string& elf) {
    const long base_kb = resident_kb();
    const pid_t pid = fork();
    if (pid == 0) {
        kelvara::elf::ElfParser parser(elf);
        const auto symbols = parser.parse();
        _exit(symbols.empty() ? 1 : 0);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss - base_kb;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / fmt::format("kelvara-bench-elf-{}", getpid());
    std::map<int, long> parse_peak_kb_by_size;
    for (const int units : {kSmallUnits, kLargeUnits}) {
        const fs::path dir = root / fmt::format("units{}", units);
        std::fprintf(stderr, "Generating and compiling the benchmark firmware in %s ...\n", dir.c_str());
        g_elf[units] = build_firmware(dir, units);
        std::fprintf(stderr, "Firmware: %s (%.1f MB)\n", g_elf[units].c_str(),
                     static_cast<double>(fs::file_size(g_elf[units])) / 1048576.0);
        run_readelf_once(units);
    }
    // Measured before this process parses anything: a child starts with its
    // parent's peak.
    for (const int units : {kSmallUnits, kLargeUnits}) {
        parse_peak_kb_by_size[units] = parse_peak_kb(g_elf[units]);
    }
    for (const int units : {kSmallUnits, kLargeUnits}) {
        g_entries[units] = kelvara::elf::ElfParser(g_elf[units]).parse().size();
    }

    const auto figures = kelvara::bench::run_benchmarks(
        argc, argv, {{{"BM_ParseAndExpand", "BM_ReadelfDebugDump/*"}}});
    const auto median_ms = [&](const std::string& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? 0.0 : found->second.median() * 1e3;
    };
    for (const int units : {kSmallUnits, kLargeUnits}) {
        const double ours = median_ms(fmt::format("BM_ParseAndExpand/{}", units));
        const double readelf = median_ms(fmt::format("BM_ReadelfDebugDump/{}", units));
        const std::size_t entries = g_entries[units];
        std::printf("\nSymbol map of %d units: %zu entries\n", units, entries);
        if (ours > 0 && readelf > 0) {
            std::printf("Parse + full expansion: %.1f ms; readelf --debug-dump=info: %.1f ms; "
                        "readelf time / ours = %.2f (above 1: faster than readelf)\n",
                        ours, readelf, readelf / ours);
        }
        const long peak_kb = parse_peak_kb_by_size[units];
        if (peak_kb > 0 && entries > 0) {
            std::printf("Peak memory of one parse: %.1f MB, %.0f bytes per entry; readelf at most %.1f MB\n",
                        static_cast<double>(peak_kb) / 1024.0,
                        static_cast<double>(peak_kb) * 1024.0 / static_cast<double>(entries),
                        static_cast<double>(g_readelf_peak_kb[units]) / 1024.0);
        }
    }
    if (std::getenv("KELVARA_BENCH_KEEP") == nullptr) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return 0;
}
