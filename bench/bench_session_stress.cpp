// The live road end to end: the real acquisition child process (emulated
// probe), the shared-memory ring, the processing thread's decoding, the
// capture writer and the event bus up to this process's main thread.
//
//  1. "emulator:stress" unthrottled (cycles as fast as the reader takes them)
//     for 1, 16, 64 and 256 variables: decoded values per second reaching the
//     main thread, and the CPU time per million values of this (UI-side)
//     process, of the acquisition process below it, and of both.
//  2. The nominal maximum, 5000 cycles/s x 256 variables: the share of one
//     core this process, the acquisition process and both use, and cycles
//     lost (gaps in the timestamps).
#include "acquisition/child_entry.h"
#include "logging_setup/rotating_file_sink.h"
#include "services/session.h"
#include "shared/threading/event_bus.h"
#include "shared/threading/heap_policy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "harness/bench_run.h"
#include "harness/counting_allocator.h"
#include "process_cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Figures {
    double values_per_s = 0, cycles_per_s = 0;
    // Processor time per million values and share of one core: this (the
    // UI) process's, and the acquisition process's (with anything it
    // started), each read over the measured window.
    double cpu_per_million = 0, core_share = 0;
    double child_cpu_per_million = 0, child_core_share = 0;
    // This (the UI) process's heap allocations and minor page faults per
    // million values received, after the warm-up.
    double allocs_per_million = 0, faults_per_million = 0;
    long gaps = 0;
    long long dropped = 0;  // cycles the schedule called for that never arrived
};

Figures run(const std::filesystem::path& dir, const char* source, int rate, int variables, double seconds,
            bool throttle) {
    using namespace kelvara;
    std::filesystem::create_directories(dir);
    EventBus bus;
    services::Session session(AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir / "kelvara.log"),
                          services::SessionOptions{&bus, {}, {}});
    session.ensure_registry(0);
    services::StartOptions start;
    start.capture_dir = dir / "captures";
    start.throttle = throttle;
    std::vector<std::uint64_t> addresses;
    for (int i = 0; i < variables; ++i) addresses.push_back(0x20000000u + 4u * static_cast<unsigned>(i));
    start.addresses = addresses;

    bool measuring = false;
    long long values = 0, cycles = 0;
    long gaps = 0;
    double last_t = -1, first_t = -1;
    QObject counter;
    long long batches = 0;
    QObject::connect(&bus, &EventBus::chunk_batch, &counter, [&](ChunkBatchPtr batch) {
        ++batches;
        if (!measuring || batch->empty()) return;
        for (const auto& s : *batch) values += static_cast<long long>(s.values->size());
        const auto& t = *batch->front().timestamps;
        cycles += static_cast<long long>(t.size());
        if (first_t < 0 && !t.empty()) first_t = t.front();
        for (double x : t) {
            if (last_t >= 0 && x - last_t > 3.0 / rate) ++gaps;
            last_t = x;
        }
    });

    const int probe = session.start_acquisition(source, rate, start);
    // Waits in the event loop (no busy polling), so the CPU time measured
    // is the work of delivering and decoding.
    const auto pump = [](double s) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(s * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    };
    pump(0.5);  // warm-up
    measuring = true;
    const double cpu0 = cpu_seconds();
    const auto child0 = kelvara::bench::descendant_ticks();
    const kelvara::bench::HeapCounters heap0 = kelvara::bench::heap_counters();
    const auto t0 = Clock::now();
    pump(seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    const double child_cpu = kelvara::bench::seconds_between(child0, kelvara::bench::descendant_ticks());
    const kelvara::bench::HeapCounters heap1 = kelvara::bench::heap_counters();
    measuring = false;
    session.stop_acquisition(probe);
    session.shutdown();

    Figures f;
    f.values_per_s = static_cast<double>(values) / wall;
    f.cycles_per_s = static_cast<double>(cycles) / wall;
    f.cpu_per_million = values > 0 ? cpu / (static_cast<double>(values) / 1e6) : 0;
    f.core_share = cpu / wall;
    f.child_cpu_per_million = values > 0 ? child_cpu / (static_cast<double>(values) / 1e6) : 0;
    f.child_core_share = child_cpu / wall;
    if (values > 0) {
        const double millions = static_cast<double>(values) / 1e6;
        f.allocs_per_million = static_cast<double>(heap1.allocations - heap0.allocations) / millions;
        f.faults_per_million = static_cast<double>(heap1.minor_faults - heap0.minor_faults) / millions;
    }
    f.gaps = gaps;
    if (first_t >= 0 && throttle)
        f.dropped = std::max(0LL, std::llround((last_t - first_t) * rate) + 1 - cycles);
    if (batches == 0) std::fprintf(stderr, "no batch arrived for %d variables\n", variables);
    return f;
}

struct Stat {
    double min = 0, median = 0, max = 0;
};

Stat stat_of(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Appends one row to the table scripts/bench collects (KELVARA_BENCH_TABLE).
// The allocation and fault columns are the UI process's ("-" for none).
void table_row(const std::string& name, int reps, const std::string& min, const std::string& median,
               const std::string& max, const std::string& ratio, const std::string& allocs, const std::string& faults,
               const std::string& load_before, const std::string& load_after) {
    const char* table = std::getenv("KELVARA_BENCH_TABLE");
    if (!table) return;
    if (std::FILE* f = std::fopen(table, "a")) {
        std::fprintf(f, "| bench_session_stress | %s | %d | %s | %s | %s | %s | %s | - | %s | %s → %s |\n",
                     name.c_str(), reps, min.c_str(), median.c_str(), max.c_str(), ratio.c_str(), allocs.c_str(),
                     faults.c_str(), load_before.c_str(), load_after.c_str());
        std::fclose(f);
    }
}

std::string mvalues(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f M values/s", v / 1e6);
    return buf;
}

std::string per_million(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f per 1M values", v);
    return buf;
}

// "UI + acquisition = sum" of one processor-time figure.
std::string with_child(double ui, double child, int decimals) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*f + %.*f = %.*f", decimals, ui, decimals, child, decimals, ui + child);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (kelvara::acquisition::is_child_invocation(argc, argv)) return kelvara::acquisition::child_main(argc, argv);
    // The application's heap policy, as the application applies it.
    kelvara::keep_freed_memory();
    QCoreApplication app(argc, argv);
    const auto dir = std::filesystem::temp_directory_path() / ("kelvara-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    // Repetitions of every case (KELVARA_BENCH_REPS, 3 unless set), reported
    // as min / median / max.
    const char* reps_env = std::getenv("KELVARA_BENCH_REPS");
    const int reps = std::max(1, reps_env ? std::atoi(reps_env) : 3);

    std::printf("load average: %s\n", kelvara::bench::load_average().c_str());
    std::printf("%-34s %10s %14s %12s %26s %20s %12s %12s\n", "case", "variables", "values/s", "cycles/s",
                "CPU s/1M UI + acq = sum", "core share UI + acq", "UI allocs/1M", "UI faults/1M");
    // Variable counts on the command line run only those unthrottled cases;
    // "nominal" runs only the paced case.
    const bool nominal_only = argc > 1 && std::string(argv[1]) == "nominal";
    std::vector<int> counts{1, 16, 64, 256};
    if (nominal_only) {
        counts.clear();
    } else if (argc > 1) {
        counts.clear();
        for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    }
    for (int n : counts) {
        const std::string load_before = kelvara::bench::load_average();
        std::vector<double> rates, allocs, faults;
        for (int rep = 0; rep < reps; ++rep) {
            const auto f = run(dir / ("stress" + std::to_string(n) + "_" + std::to_string(rep)), "emulator:stress",
                               50000, n, argc > 1 ? 8.0 : 3.0, false);
            std::printf(
                "%-34s %10d %14.0f %12.0f %26s %20s %12.0f %12.0f\n", "emulator:stress unthrottled", n, f.values_per_s,
                f.cycles_per_s, with_child(f.cpu_per_million, f.child_cpu_per_million, 3).c_str(),
                with_child(f.core_share, f.child_core_share, 2).c_str(), f.allocs_per_million, f.faults_per_million);
            rates.push_back(f.values_per_s);
            allocs.push_back(f.allocs_per_million);
            faults.push_back(f.faults_per_million);
        }
        const Stat r = stat_of(rates);
        table_row("unthrottled/" + std::to_string(n), reps, mvalues(r.min), mvalues(r.median), mvalues(r.max), "-",
                  per_million(stat_of(allocs).median), per_million(stat_of(faults).median), load_before,
                  kelvara::bench::load_average());
    }
    if (argc > 1 && !nominal_only) {
        std::filesystem::remove_all(dir);
        return 0;
    }
    const std::string load_before = kelvara::bench::load_average();
    std::vector<double> shares, child_shares, total_shares, dropped, allocs, faults;
    for (int rep = 0; rep < reps; ++rep) {
        const auto f = run(dir / ("nominal_" + std::to_string(rep)), "emulator:sine", 5000, 256, 5.0, true);
        std::printf(
            "%-34s %10d %14.0f %12.0f %26s %20s %12.0f %12.0f  late cycles (gap > 3 intervals): %ld, "
            "dropped: %lld\n",
            "emulator:sine at 5000 cycles/s", 256, f.values_per_s, f.cycles_per_s,
            with_child(f.cpu_per_million, f.child_cpu_per_million, 3).c_str(),
            with_child(f.core_share, f.child_core_share, 2).c_str(), f.allocs_per_million, f.faults_per_million, f.gaps,
            f.dropped);
        shares.push_back(f.core_share);
        child_shares.push_back(f.child_core_share);
        total_shares.push_back(f.core_share + f.child_core_share);
        dropped.push_back(static_cast<double>(f.dropped));
        allocs.push_back(f.allocs_per_million);
        faults.push_back(f.faults_per_million);
    }
    const Stat share = stat_of(shares), drop = stat_of(dropped);
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "dropped cycles %.0f / %.0f / %.0f", drop.min, drop.median, drop.max);
    const auto pct = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f%% of a core", 100.0 * v);
        return std::string(buf);
    };
    const std::string load_after = kelvara::bench::load_average();
    table_row("paced 5000/s x 256", reps, pct(share.min), pct(share.median), pct(share.max), ratio,
              per_million(stat_of(allocs).median), per_million(stat_of(faults).median), load_before, load_after);
    // The acquisition process's share, and the live run's whole share.
    for (const auto& [name, values] : {std::pair{"paced 5000/s x 256, acquisition", &child_shares},
                                       std::pair{"paced 5000/s x 256, UI + acquisition", &total_shares}}) {
        const Stat s = stat_of(*values);
        table_row(name, reps, pct(s.min), pct(s.median), pct(s.max), "-", "-", "-", load_before, load_after);
    }
    std::printf("load average after: %s\n", kelvara::bench::load_average().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
