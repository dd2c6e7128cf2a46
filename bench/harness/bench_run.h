#pragma once
// The shared runner of the benchmarks. It runs the registered cases with a
// number of repetitions (KELVARA_BENCH_REPS, 3 unless the command line says
// otherwise), measures one extra short run of each case for the heap
// allocations, bytes and minor page faults one iteration costs, and ends with
// a summary: per case the minimum, median and maximum time per iteration over
// the repetitions, the ratio to its baseline case (timed in the same run),
// allocations, kilobytes and page faults per iteration, and the load average
// before and after. With KELVARA_BENCH_TABLE naming a file, the summary rows
// are also appended to it as a Markdown table (scripts/bench collects them).
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::bench {

struct CaseFigures {
    std::vector<double> seconds;     // time per iteration, one per repetition
    std::vector<double> cpu_seconds; // CPU time per iteration (the case's choice of thread or process), likewise
    std::vector<double> own_ratios;  // the case's "ratio" counter, one per repetition
    std::map<std::string, std::vector<double>> counters;  // every counter of the case, one value per repetition
    double allocations_per_iteration = 0.0;
    double kib_per_iteration = 0.0;
    double faults_per_iteration = 0.0;
    bool measured_heap = false;

    double min() const;
    double median() const;
    double max() const;
};

struct RunOptions {
    // Pairs of (case name prefix, baseline case name): a case whose name starts
    // with the prefix (an empty prefix: every case) is reported as a ratio to
    // the baseline's time in the same repetition. A baseline "Name/*" takes
    // the case's own arguments.
    std::vector<std::pair<std::string, std::string>> baselines;
};

// A baseline timed outside this program (another tool doing the same work on
// the same data): the label its ratio is shown with and its time per call.
struct ExternalBaseline {
    std::string label;
    double seconds = 0.0;
};
using ExternalBaselines = std::map<std::string, ExternalBaseline>;  // by case name

// Applies the application's heap policy, runs the benchmarks the command line
// selects and prints the summary. A case named in `external` is reported as a
// ratio to that time instead of to a baseline of `options`.
// Returns the figures by case name ("BM_Name/arg").
std::map<std::string, CaseFigures> run_benchmarks(int argc, char** argv, const RunOptions& options = {},
                                                  const ExternalBaselines& external = {});

// The load averages (1, 5, 15 minutes) as one line of text.
std::string load_average();

}  // namespace kelvara::bench

// The main of a benchmark that needs nothing before its cases run.
#define KELVARA_BENCHMARK_MAIN(...)                                                    \
    int main(int argc, char** argv) {                                                   \
        kelvara::bench::run_benchmarks(argc, argv, kelvara::bench::RunOptions{__VA_ARGS__}); \
        return 0;                                                                       \
    }
