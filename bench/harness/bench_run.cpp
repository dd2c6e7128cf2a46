/*
 * Runs the registered Google Benchmark cases and condenses their repetitions into figures per
 * case. The memory manager queues the heap cost of the library's measuring runs, and the reporter
 * takes the costs off that queue in the same order while it files times under the bare case name.
 * Once the library is done, the summary is printed from the collected figures, with ratios worked
 * out at that point because a baseline may run after the case that needs it. The queue is shared
 * between manager and reporter, so the manager has to outlive the reporter.
 */
#include "harness/bench_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "harness/counting_allocator.h"
#include "shared/threading/heap_policy.h"

namespace kelvara::bench {
namespace {

// What one measuring run cost, as counted around it.
struct HeapCost {
    std::int64_t allocations = 0;
    std::int64_t bytes = 0;
    std::int64_t faults = 0;
};

// Brackets the library's measuring run of each repetition with the counters.
class CountingMemoryManager : public benchmark::MemoryManager {
public:
    void Start() override {
        // The other counters only grow and are subtracted in Stop, but the peak is a level, so it
        // has to restart here to describe this run alone.
        reset_peak();
        start_ = heap_counters();
    }
    // Both overloads end in the same body, so a run is queued once whichever form the library
    // calls.
    void Stop(Result* result) override { Stop(*result); }
    void Stop(Result& result) override {
        const HeapCounters end = heap_counters();
        result.num_allocs = end.allocations - start_.allocations;
        result.total_allocated_bytes = end.bytes - start_.bytes;
        result.max_bytes_used = end.peak_live;
        costs.push_back({end.allocations - start_.allocations, end.bytes - start_.bytes,
                         end.minor_faults - start_.minor_faults});
    }

    // Oldest first, one entry per measuring run; SummaryReporter removes an entry when it meets
    // the run it belongs to.
    std::deque<HeapCost> costs;

private:
    HeapCounters start_;
};

// The case's name and arguments, without the run options the library adds to
// it ("/min_time:2.000", "/repeats:5", "/real_time", ...).
std::string case_name(const benchmark::BenchmarkReporter::Run& run) {
    static constexpr std::string_view options[] = {"min_time:", "repeats:", "iterations:", "threads:",
                                                   "real_time", "manual_time", "process_time"};
    // Splits at the slashes and joins what is not an option: "BM_Ring/64/min_time:2.000/real_time"
    // becomes "BM_Ring/64". Baselines and external times are looked up by this short name.
    const std::string full = run.benchmark_name();
    std::string name;
    std::size_t begin = 0;
    while (begin <= full.size()) {
        // With no slash left, find gives npos and min turns it into the end of the text; begin
        // then moves past the size and the loop stops.
        const std::size_t end = std::min(full.find('/', begin), full.size());
        const std::string_view part(full.data() + begin, end - begin);
        const bool option = std::any_of(std::begin(options), std::end(options),
                                        [&](std::string_view o) { return part.substr(0, o.size()) == o; });
        if (!option) name += (name.empty() ? "" : "/") + std::string(part);
        begin = end + 1;
    }
    return name;
}

// Collects the figures the summary needs while still printing the library's usual console lines.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(CountingMemoryManager& memory) : memory_(memory) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as the library's mean and standard deviation arrive as runs too;
            // counting them as repetitions would distort the figures.
            if (run.run_type != Run::RT_Iteration) continue;
            HeapCost cost;
            const bool measured = run.memory_result != nullptr && !memory_.costs.empty();
            // The cost is taken off the queue before failed runs are skipped below. Otherwise a
            // failed run would leave its entry behind and later cases would be given the wrong
            // costs.
            if (measured) {
                cost = memory_.costs.front();
                memory_.costs.pop_front();
            }
            if (run.error_occurred || run.iterations == 0) continue;
            const std::string name = case_name(run);
            if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
            CaseFigures& figures = cases[name];
            // The adjusted time is per iteration in the run's own unit, and the multiplier is
            // units per second: 250 us becomes 250 / 1e6 = 0.00025 s.
            figures.seconds.push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            figures.cpu_seconds.push_back(run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            for (const auto& [counter, value] : run.counters) figures.counters[counter].push_back(value.value);
            // A case that times its own baseline reports the ratio as a counter.
            if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
                figures.own_ratios.push_back(ratio->second.value);
            }
            // Dividing by the iterations measured gives the cost of one: 48 allocations over 1000
            // timed iterations count as 48 / 16 = 3, while a case with 5 iterations divides by 5.
            if (measured) {
                // The library measures min(16, iterations) iterations.
                const double n = static_cast<double>(std::min<benchmark::IterationCount>(16, run.iterations));
                // The last repetition's figures stand: by then every cache is warm.
                figures.allocations_per_iteration = static_cast<double>(cost.allocations) / n;
                figures.kib_per_iteration = static_cast<double>(cost.bytes) / 1024.0 / n;
                figures.faults_per_iteration = static_cast<double>(cost.faults) / n;
                figures.measured_heap = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, CaseFigures> cases;
    // Names in the order first reported; the map sorts by name and would lose it.
    std::vector<std::string> order;

private:
    CountingMemoryManager& memory_;
};

// Picks the unit by magnitude, so 0.0015 prints as "1.500 ms" and zero falls through to "0.0 ns".
std::string format_time(double seconds) {
    char text[32];
    const double a = std::abs(seconds);
    if (a >= 1.0) std::snprintf(text, sizeof text, "%.3f s", seconds);
    else if (a >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else if (a >= 1e-6) std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
    else std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    return text;
}

std::string format_number(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The baseline a case is compared with; "Name/*" takes the case's own
// arguments ("BM_Ring/64" against "BM_Memcpy/64").
std::optional<std::string> baseline_of(const std::string& name, const RunOptions& options) {
    // The first matching pair wins, so a specific prefix must stand before a general one; an empty
    // prefix matches whatever the name is.
    for (const auto& [prefix, baseline] : options.baselines) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string chosen = baseline;
        if (chosen.size() >= 2 && chosen.compare(chosen.size() - 2, 2, "/*") == 0) {
            const auto slash = name.find('/');
            chosen.resize(chosen.size() - 2);
            if (slash != std::string::npos) chosen += name.substr(slash);
        }
        // A case is not compared with itself; the search goes on to the next pair instead.
        if (chosen != name) return chosen;
    }
    return std::nullopt;
}

// "min / median / max" of the case's time over its baseline's, repetition by
// repetition (both were timed in this run).
std::string ratio_text(std::vector<double> ratios) {
    if (ratios.empty()) return "-";
    // CaseFigures is borrowed for its min, median and max; the values in seconds are ratios here,
    // not times.
    CaseFigures r;
    r.seconds = std::move(ratios);
    return format_number(r.min(), 2) + " / " + format_number(r.median(), 2) + " / " + format_number(r.max(), 2) +
           " x";
}

// Pairs repetitions by index and ignores the surplus of the longer list. Times 2 and 3 over a
// baseline of 1 and 2 give ratios 2.00 and 1.50, shown as "1.50 / 1.75 / 2.00 x". Zero baseline
// times are left out to avoid dividing by them.
std::string ratio_text(const CaseFigures& figures, const CaseFigures& baseline) {
    std::vector<double> ratios;
    const std::size_t n = std::min(figures.seconds.size(), baseline.seconds.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (baseline.seconds[i] > 0.0) ratios.push_back(figures.seconds[i] / baseline.seconds[i]);
    }
    return ratio_text(std::move(ratios));
}

std::string program_name(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

void print_summary(const SummaryReporter& reporter, const RunOptions& options, const ExternalBaselines& external,
                   const std::string& program, const std::string& load_before, const std::string& load_after) {
    std::printf("\nSummary of %s (load average before: %s; after: %s)%s\n", program.c_str(), load_before.c_str(),
                load_after.c_str(), counts_heap() ? "" : " (sanitized build: the heap is not counted)");
    std::printf("%-44s %5s %12s %12s %12s %-40s %11s %11s %11s\n", "case", "reps", "min", "median", "max",
                "ratio min / med / max", "allocs/it", "KiB/it", "faults/it");
    const char* table = std::getenv("KELVARA_BENCH_TABLE");
    std::ofstream rows;
    // Appending lets several benchmark programs add their rows to one file; no header row is
    // written here.
    if (table != nullptr && *table != '\0') rows.open(table, std::ios::app);
    for (const std::string& name : reporter.order) {
        const CaseFigures& figures = reporter.cases.at(name);
        // Three sources may supply the ratio, and later ones overwrite earlier ones: the case's
        // own counter, then a baseline from the options, then an external time.
        std::string ratio = figures.own_ratios.empty() ? "-" : ratio_text(figures.own_ratios) + " (own baseline)";
        if (const auto baseline = baseline_of(name, options)) {
            const auto found = reporter.cases.find(*baseline);
            // A baseline that did not run, for instance because the command line filtered it out,
            // leaves the earlier text in place.
            if (found != reporter.cases.end()) ratio = ratio_text(figures, found->second) + " " + *baseline;
        }
        if (const auto outside = external.find(name); outside != external.end() && outside->second.seconds > 0.0) {
            std::vector<double> ratios;
            for (const double s : figures.seconds) ratios.push_back(s / outside->second.seconds);
            ratio = ratio_text(std::move(ratios)) + " " + outside->second.label + " (" +
                    format_time(outside->second.seconds) + ")";
        }
        // A dash means no measuring run was seen for the case, which differs from a measured cost
        // of 0.0.
        const std::string allocs = figures.measured_heap ? format_number(figures.allocations_per_iteration) : "-";
        const std::string kib = figures.measured_heap ? format_number(figures.kib_per_iteration) : "-";
        const std::string faults = figures.measured_heap ? format_number(figures.faults_per_iteration) : "-";
        std::printf("%-44s %5zu %12s %12s %12s %-40s %11s %11s %11s\n", name.c_str(), figures.seconds.size(),
                    format_time(figures.min()).c_str(), format_time(figures.median()).c_str(),
                    format_time(figures.max()).c_str(), ratio.c_str(), allocs.c_str(), kib.c_str(), faults.c_str());
        if (rows.is_open()) {
            rows << "| " << program << " | " << name << " | " << figures.seconds.size() << " | "
                 << format_time(figures.min()) << " | " << format_time(figures.median()) << " | "
                 << format_time(figures.max()) << " | " << ratio << " | " << allocs << " | " << kib << " | "
                 << faults << " | " << load_before << " → " << load_after << " |\n";
        }
    }
}

}  // namespace

// Without repetitions the result is zero rather than a dereferenced end iterator; max and median
// do the same.
double CaseFigures::min() const { return seconds.empty() ? 0.0 : *std::min_element(seconds.begin(), seconds.end()); }

double CaseFigures::max() const { return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end()); }

double CaseFigures::median() const {
    if (seconds.empty()) return 0.0;
    // Sorts a copy, because the order of seconds is the repetition order that ratio_text relies on
    // to pair a case with its baseline.
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t mid = sorted.size() / 2;
    // An even count averages the two middle values: of four, those at index 1 and 2.
    return sorted.size() % 2 == 1 ? sorted[mid] : 0.5 * (sorted[mid - 1] + sorted[mid]);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0.0, five = 0.0, fifteen = 0.0;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return format_number(one, 2) + " " + format_number(five, 2) + " " + format_number(fifteen, 2);
}

std::map<std::string, CaseFigures> run_benchmarks(int argc, char** argv, const RunOptions& options,
                                                  const ExternalBaselines& external) {
    // The application's heap policy, so the cases measure what it does.
    keep_freed_memory();
    // Repetitions unless the command line chooses them.
    std::vector<char*> args(argv, argv + argc);
    // Declared outside the branch because args keeps a pointer into its buffer, which must stay
    // valid while the library parses the arguments.
    std::string repetitions;
    const bool chosen = std::any_of(args.begin(), args.end(), [](const char* a) {
        return std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    });
    if (!chosen) {
        const char* reps = std::getenv("KELVARA_BENCH_REPS");
        repetitions = std::string("--benchmark_repetitions=") + (reps != nullptr && *reps != '\0' ? reps : "3");
        // Goes in right after the program name, which has to stay first; an unset or empty
        // variable means 3.
        args.insert(args.begin() + (args.empty() ? 0 : 1), repetitions.data());
    }
    // Counted before the terminating null is added, so the library sees the usual argc and argv
    // layout.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Unknown arguments are reported, but the result is not used and the run goes on.
    benchmark::ReportUnrecognizedArguments(count, args.data());

    CountingMemoryManager memory;
    benchmark::RegisterMemoryManager(&memory);
    SummaryReporter reporter(memory);
    const std::string before = load_average();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string after = load_average();
    // The manager is a local object, so the library must let go of its pointer before this
    // function returns.
    benchmark::RegisterMemoryManager(nullptr);
    benchmark::Shutdown();
    print_summary(reporter, options, external, program_name(argc > 0 ? argv[0] : "bench"), before, after);
    std::fflush(stdout);
    return reporter.cases;
}

}  // namespace kelvara::bench
