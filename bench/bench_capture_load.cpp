// Loading a long capture for review: 10 channels x 15,000,000 float32
// samples written by the capture writer, opened by content and loaded to the
// review budget by the load worker (run on the calling thread). The
// baseline, timed in the same run, reads every timestamps and samples
// dataset of the same file once, whole, with the HDF5 C API.
//
// Each phase runs in a child process so that its peak resident memory
// (ru_maxrss) is its own; the child reports wall seconds and its peak above
// the resident size it started with. The baseline's two full-size buffers
// are made and touched before its clock starts (and count in its peak).
//
// The capture is written once and kept in the temporary folder
// ("kelvara-bench/capture_10x15M.hdf5"); a kept file with the wrong shape
// is written again.
//
// Counters: load_s and raw_s (best of the iterations), ratio = load_s /
// raw_s, cpu_ratio = the same for processor time (less disturbed by a busy
// machine), load_peak_MB and raw_peak_MB (the largest peak above the child's
// starting size), points (what the load retained over all curves).
#include "core/storage/capture_file.h"
#include "core/storage/factory.h"
#include "core/storage/hdf5_util.h"
#include "services/review/capture_loader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>
#include "harness/bench_run.h"

namespace {

using namespace kelvara::storage;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t CHANNELS = 10;
constexpr size_t SAMPLES = 15'000'000;
constexpr size_t WRITE_BLOCK = 1'000'000;
constexpr double WALL = 1.7e9;
constexpr double DT = 1e-4;

std::string channel_name(size_t c) { return "bench.channel_" + std::to_string(c); }

fs::path capture_path() {
    auto dir = fs::temp_directory_path() / "kelvara-bench";
    fs::create_directories(dir);
    return dir / "capture_10x15M.hdf5";
}

// Whether the kept capture holds every channel at full length.
bool capture_is_complete(const fs::path& path) {
    if (!fs::exists(path)) return false;
    try {
        auto reader = open_capture(path);
        const auto names = reader->list_channels();
        if (names.size() != CHANNELS) return false;
        for (const auto& n : names)
            if (reader->sample_count(n).value_or(0) != SAMPLES) return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the capture through the writer's file layer in blocks, to a
// temporary name first so that an interrupted run leaves no half file.
void write_capture(const fs::path& path) {
    const fs::path partial = path.string() + ".partial";
    fs::remove(partial);
    StartCapture start;
    start.path = partial.string();
    start.capture_start_wall = WALL;
    start.capture_start_monotonic = 0.0;
    for (size_t c = 0; c < CHANNELS; ++c) start.channel_meta[channel_name(c)] = {"", "", "FLOAT32"};
    CaptureFile file(start);
    for (size_t pos = 0; pos < SAMPLES; pos += WRITE_BLOCK) {
        const size_t n = std::min(WRITE_BLOCK, SAMPLES - pos);
        for (size_t c = 0; c < CHANNELS; ++c) {
            WriteRequest r;
            r.name = channel_name(c);
            std::vector<double> times(n), values(n);
            for (size_t i = 0; i < n; ++i) {
                const double k = static_cast<double>(pos + i);
                times[i] = k * DT;
                values[i] = std::sin(k * 1e-4 * static_cast<double>(c + 1)) + 0.01 * static_cast<double>((pos + i) % 7);
            }
            r.timestamps = kelvara::make_shared_array(std::move(times));
            r.values = kelvara::make_shared_array(std::move(values));
            file.append(r);
        }
    }
    file.close();
    fs::rename(partial, path);
}

// What a phase did, timed by the phase itself (so that a baseline's
// buffers can be made before its clock starts).
struct Timed {
    long points = 0;
    double seconds = 0.0;
    double cpu = 0.0;  // processor seconds of the process, all threads
};

double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_now();
    Timed done(long points) const {
        return {points, std::chrono::duration<double>(Clock::now() - wall).count(), cpu_now() - cpu};
    }
};

struct PhaseResult {
    double seconds = 0.0;
    double cpu = 0.0;
    long peak_kb = 0;  // above the child's starting resident size
    long points = 0;
    int ok = 0;
};

long resident_kb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs phase() in a child process and collects its result.
template <typename F>
PhaseResult in_child(F phase) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PhaseResult r;
        const long base = resident_kb();
        try {
            const Timed timed = phase();
            r.points = timed.points;
            r.seconds = timed.seconds;
            r.cpu = timed.cpu;
            r.peak_kb = peak_kb() - base;
            r.ok = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench phase failed: %s\n", e.what());
        }
        const ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == sizeof r ? 0 : 1);
    }
    close(fds[1]);
    PhaseResult r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != sizeof r) r = {};
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return r;
}

// Every dataset of every channel read whole, one channel at a time, into
// buffers made and touched before the clock starts: the bare cost of
// getting the bytes out of the library.
Timed raw_read(const fs::path& path) {
    std::vector<double> times(SAMPLES, 1.0);
    std::vector<float> values(SAMPLES, 1.0f);
    const Stopwatch clock;
    quiet_hdf5_errors();
    H5Id file = checked(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "open");
    double sink = 0.0;
    for (size_t c = 0; c < CHANNELS; ++c) {
        const std::string group = channel_group_path(0, 0, channel_name(c));
        H5Id t = checked(H5Dopen2(file.get(), (group + "/timestamps").c_str(), H5P_DEFAULT), "timestamps");
        H5Id v = checked(H5Dopen2(file.get(), (group + "/samples").c_str(), H5P_DEFAULT), "samples");
        checked(H5Dread(t.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, times.data()), "read");
        checked(H5Dread(v.get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), "read");
        sink += times.back() + static_cast<double>(values.back());
    }
    benchmark::DoNotOptimize(sink);
    return clock.done(static_cast<long>(CHANNELS * SAMPLES));
}

// The capture opened by content and loaded by the worker at the budget
// capture review gives ten curves.
Timed review_load(const fs::path& path) {
    const Stopwatch clock;
    auto reader = open_capture(path);
    std::vector<kelvara::review::RecordedCurveSpec> specs;
    for (const auto& name : reader->list_channels()) specs.push_back({name, name, "#ffffff", name});
    const auto budget = kelvara::review::plan_review_budget(static_cast<std::int64_t>(specs.size()));
    kelvara::review::CaptureReadWorker worker(*reader, std::move(specs), {}, nullptr, budget);
    long points = -1;
    QObject::connect(&worker, &kelvara::review::CaptureReadWorker::finished,
                     [&](const std::shared_ptr<const kelvara::review::ReviewLoad>& load) {
                         if (!load || !load->series) return;
                         points = 0;
                         for (const auto& c : *load->series) points += static_cast<long>(c.series.size());
                     });
    worker.run();
    reader->close();
    if (points < 0) throw std::runtime_error("the load failed");
    return clock.done(points);
}

void BM_CaptureLoad(benchmark::State& state) {
    const fs::path path = capture_path();
    if (!capture_is_complete(path)) {
        const auto made = in_child([&] {
            write_capture(path);
            return Timed{};
        });
        if (!made.ok || !capture_is_complete(path)) {
            state.SkipWithError("could not write the benchmark capture");
            return;
        }
    }
    in_child([&] { return raw_read(path); });  // page cache warm for both phases
    PhaseResult best_load, best_raw;
    best_load.seconds = best_raw.seconds = best_load.cpu = best_raw.cpu = 1e30;
    long load_peak = 0, raw_peak = 0;
    for (auto _ : state) {
        const PhaseResult load = in_child([&] { return review_load(path); });
        const PhaseResult raw = in_child([&] { return raw_read(path); });
        if (!load.ok || !raw.ok) {
            state.SkipWithError("a phase failed");
            return;
        }
        state.SetIterationTime(load.seconds);
        best_load.seconds = std::min(best_load.seconds, load.seconds);
        best_raw.seconds = std::min(best_raw.seconds, raw.seconds);
        best_load.cpu = std::min(best_load.cpu, load.cpu);
        best_raw.cpu = std::min(best_raw.cpu, raw.cpu);
        best_load.points = load.points;
        load_peak = std::max(load_peak, load.peak_kb);
        raw_peak = std::max(raw_peak, raw.peak_kb);
    }
    state.counters["load_s"] = best_load.seconds;
    state.counters["raw_s"] = best_raw.seconds;
    state.counters["ratio"] = best_load.seconds / best_raw.seconds;
    state.counters["cpu_ratio"] = best_load.cpu / best_raw.cpu;
    state.counters["load_peak_MB"] = static_cast<double>(load_peak) / 1024.0;
    state.counters["raw_peak_MB"] = static_cast<double>(raw_peak) / 1024.0;
    state.counters["points"] = static_cast<double>(best_load.points);
}

BENCHMARK(BM_CaptureLoad)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

KELVARA_BENCHMARK_MAIN()
