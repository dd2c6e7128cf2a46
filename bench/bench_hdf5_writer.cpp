// The capture writer fed the way the processing thread feeds it: one batch
// per read cycle holding 50 samples of every channel (one timestamp array
// shared by the cycle's channels), through the bounded queue and the writer
// thread, until the capture is closed. The batches stay held by the producer
// side, as the published batches are by the rest of the application, so the
// writer only lets go of its reference. BM_CaptureWriterRequests feeds the
// same samples as one request per channel and cycle instead. The baseline
// writes the same samples into the same dataset layout with one large write
// per dataset, in the same run.
//
// Counters: samples_per_s (the writer, sustained from the first put to the
// closed file), baseline_samples_per_s, ratio = writer time / baseline time,
// and cpu_ratio = processor time of the writer run (producer and writer
// thread together) / processor time of the baseline, which a busy machine
// disturbs less than wall-clock time.
#include "core/storage/capture_file.h"
#include "core/storage/hdf5_util.h"
#include "core/storage/hdf5_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "harness/bench_run.h"

namespace {

using namespace kelvara::storage;
using Clock = std::chrono::steady_clock;

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

constexpr size_t BATCH = 50;
constexpr size_t TOTAL_SAMPLES = 10'000'000;

std::filesystem::path scratch_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("kelvara-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

std::string channel_name(size_t c) { return "bench.channel_" + std::to_string(c); }

ChannelMeta meta_for(size_t channels) {
    ChannelMeta meta;
    for (size_t c = 0; c < channels; ++c) meta[channel_name(c)] = {"", "", "FLOAT32"};
    return meta;
}

// The requests the processing thread would send: 50 samples each,
// round-robin over the channels. Made before the clock starts, since
// decoding them is the producer's work, not the writer's.
std::vector<WriteRequest> make_requests(size_t channels) {
    const size_t cycles = TOTAL_SAMPLES / (channels * BATCH);
    std::vector<WriteRequest> requests;
    requests.reserve(cycles * channels);
    for (size_t cycle = 0; cycle < cycles; ++cycle) {
        const double t = double(cycle * BATCH) * 1e-4;
        for (size_t c = 0; c < channels; ++c) {
            WriteRequest r;
            r.name = channel_name(c);
            std::vector<double> times(BATCH), values(BATCH);
            for (size_t i = 0; i < BATCH; ++i) {
                times[i] = t + double(i) * 1e-4;
                values[i] = double(c + i);
            }
            r.timestamps = kelvara::make_shared_array(std::move(times));
            r.values = kelvara::make_shared_array(std::move(values));
            requests.push_back(std::move(r));
        }
    }
    return requests;
}

// The batches the processing thread would publish: one per cycle, each
// channel's 50 samples, the cycle's timestamps shared by its channels.
std::vector<kelvara::ChunkBatchPtr> make_batches(size_t channels) {
    const size_t cycles = TOTAL_SAMPLES / (channels * BATCH);
    std::vector<kelvara::ChunkBatchPtr> batches;
    batches.reserve(cycles);
    for (size_t cycle = 0; cycle < cycles; ++cycle) {
        const double t = double(cycle * BATCH) * 1e-4;
        std::vector<double> times(BATCH);
        for (size_t i = 0; i < BATCH; ++i) times[i] = t + double(i) * 1e-4;
        const auto shared_times = kelvara::make_shared_array(std::move(times));
        auto batch = std::make_shared<kelvara::ChunkBatch>();
        batch->reserve(channels);
        for (size_t c = 0; c < channels; ++c) {
            std::vector<double> values(BATCH);
            for (size_t i = 0; i < BATCH; ++i) values[i] = double(c + i);
            batch->push_back({channel_name(c), shared_times, kelvara::make_shared_array(std::move(values))});
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}

struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
};

// Records the messages `put(queue)` sends through the writer thread, from
// the first put to the closed file; `put` returns how many it sent.
template <typename Put>
Timing run_writer(size_t channels, const std::filesystem::path& dir, Put&& put) {
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    const double c0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    auto path = writer.start_capture(meta_for(channels), {}, {}, dir);
    const uint64_t puts = put(*queue) + 2;
    writer.stop_capture();
    while (writer.messages_handled() < puts) std::this_thread::sleep_for(std::chrono::microseconds(200));
    Timing timing{std::chrono::duration<double>(Clock::now() - t0).count(), process_cpu_seconds() - c0};
    writer.stop();
    std::filesystem::remove(path);
    return timing;
}

// Seconds to write the same samples with one write per dataset.
double run_baseline(size_t channels, const std::filesystem::path& dir) {
    const size_t per_channel = (TOTAL_SAMPLES / (channels * BATCH)) * BATCH;
    std::vector<double> times(per_channel);
    std::vector<float> values(per_channel);
    for (size_t i = 0; i < per_channel; ++i) {
        times[i] = double(i) * 1e-4;
        values[i] = float(i % 1000);
    }
    auto path = dir / "baseline.hdf5";
    std::filesystem::remove(path);
    quiet_hdf5_errors();
    const auto t0 = Clock::now();
    {
        H5Id file = checked(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT), "create");
        const hsize_t zero[1] = {0}, unlimited[1] = {H5S_UNLIMITED}, chunk[1] = {CHUNK_SAMPLES};
        const hsize_t n[1] = {per_channel};
        H5Id space = checked(H5Screate_simple(1, zero, unlimited), "space");
        H5Id dcpl = checked(H5Pcreate(H5P_DATASET_CREATE), "dcpl");
        H5Pset_chunk(dcpl.get(), 1, chunk);
        H5Id lcpl = checked(H5Pcreate(H5P_LINK_CREATE), "lcpl");
        H5Pset_create_intermediate_group(lcpl.get(), 1);
        for (size_t c = 0; c < channels; ++c) {
            H5Id group = checked(H5Gcreate2(file.get(), ("probe0/core0/" + channel_name(c)).c_str(), lcpl.get(),
                                            H5P_DEFAULT, H5P_DEFAULT),
                                 "group");
            H5Id s = checked(H5Dcreate2(group.get(), "samples", H5T_IEEE_F32LE, space.get(), H5P_DEFAULT,
                                        dcpl.get(), H5P_DEFAULT),
                             "samples");
            H5Id t = checked(H5Dcreate2(group.get(), "timestamps", H5T_IEEE_F64LE, space.get(), H5P_DEFAULT,
                                        dcpl.get(), H5P_DEFAULT),
                             "timestamps");
            H5Dset_extent(s.get(), n);
            H5Dset_extent(t.get(), n);
            checked(H5Dwrite(s.get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), "write");
            checked(H5Dwrite(t.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, times.data()), "write");
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::filesystem::remove(path);
    return seconds;
}

// The writer against the baseline; `feed(channels, dir)` makes its input
// (before the clock starts: decoding is the producer's work, not the
// writer's) and returns the writer's Timing.
template <typename Feed>
void writer_against_baseline(benchmark::State& state, Feed&& feed) {
    const size_t channels = static_cast<size_t>(state.range(0));
    const auto dir = scratch_dir();
    const double samples = double((TOTAL_SAMPLES / (channels * BATCH)) * BATCH * channels);
    double writer_total = 0.0, baseline_total = 0.0, writer_cpu = 0.0, baseline_cpu = 0.0;
    for (auto _ : state) {
        const Timing w = feed(state, channels, dir);
        const double c1 = process_cpu_seconds();
        const double b = run_baseline(channels, dir);
        writer_cpu += w.cpu;
        baseline_cpu += process_cpu_seconds() - c1;
        state.SetIterationTime(w.wall);
        writer_total += w.wall;
        baseline_total += b;
    }
    const double iterations = double(state.iterations());
    state.counters["samples_per_s"] = samples * iterations / writer_total;
    state.counters["baseline_samples_per_s"] = samples * iterations / baseline_total;
    state.counters["ratio"] = writer_total / baseline_total;
    state.counters["cpu_ratio"] = writer_cpu / baseline_cpu;
    std::filesystem::remove_all(dir);
}

void BM_CaptureWriter(benchmark::State& state) {
    writer_against_baseline(state, [](benchmark::State& st, size_t channels, const std::filesystem::path& dir) {
        st.PauseTiming();
        const auto batches = make_batches(channels);
        st.ResumeTiming();
        const Timing t = run_writer(channels, dir, [&](CaptureQueue& queue) {
            for (const auto& batch : batches) queue.put(WriteBatch{0, 0, batch, channels}, channels);
            return batches.size();
        });
        return t;  // the batches are freed after the writer's time is taken
    });
}

void BM_CaptureWriterRequests(benchmark::State& state) {
    writer_against_baseline(state, [](benchmark::State& st, size_t channels, const std::filesystem::path& dir) {
        st.PauseTiming();
        auto requests = make_requests(channels);
        st.ResumeTiming();
        return run_writer(channels, dir, [&](CaptureQueue& queue) {
            for (auto& r : requests) queue.put(std::move(r));
            return requests.size();
        });
    });
}

// One flush window of the writer in steady state, without the queue and
// the thread: every channel receives ten batches of 50 samples (0.1 s at
// 5 kHz), then the buffers are written and the file flushed. The file and
// its channels outlive the runs, so the figures are those of a capture long
// under way: allocations, bytes and page faults per window.
void BM_CaptureFlushWindow(benchmark::State& state) {
    const size_t channels = static_cast<size_t>(state.range(0));
    struct Warm {
        std::filesystem::path dir;
        std::unique_ptr<CaptureFile> file;
        std::vector<std::string> names;
        kelvara::SharedArray<double> times, values;
    };
    static std::map<size_t, Warm> warm;
    Warm& w = warm[channels];
    if (!w.file) {
        w.dir = std::filesystem::temp_directory_path() /
                ("kelvara-bench-window-" + std::to_string(::getpid()) + "-" + std::to_string(channels));
        std::filesystem::create_directories(w.dir);
        StartCapture start;
        start.path = (w.dir / "window.hdf5").string();
        start.channel_meta = meta_for(channels);
        w.file = std::make_unique<CaptureFile>(start);
        // The open file keeps its room until the process ends.
        std::filesystem::remove_all(w.dir);
        for (size_t c = 0; c < channels; ++c) w.names.push_back(channel_name(c));
        std::vector<double> t(BATCH), v(BATCH);
        for (size_t i = 0; i < BATCH; ++i) {
            t[i] = double(i) * 1e-4;
            v[i] = double(i);
        }
        w.times = kelvara::make_shared_array(std::move(t));
        w.values = kelvara::make_shared_array(std::move(v));
        // Two windows first, so that every channel exists and every buffer
        // has its room.
        for (int k = 0; k < 2; ++k) {
            for (int b = 0; b < 10; ++b)
                for (const auto& name : w.names) w.file->append(0, 0, name, w.times, w.values);
            w.file->write_buffers();
            w.file->flush_file();
        }
    }
    for (auto _ : state) {
        for (int b = 0; b < 10; ++b)
            for (const auto& name : w.names) w.file->append(0, 0, name, w.times, w.values);
        w.file->write_buffers();
        w.file->flush_file();
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(double(channels * 10 * BATCH) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CaptureFlushWindow)->Arg(100)->Arg(256)->Iterations(100)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CaptureWriter)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureWriterRequests)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

KELVARA_BENCHMARK_MAIN()
