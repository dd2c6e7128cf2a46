// The capture writer fed the way the processing thread feeds it: batches of
// 50 samples, round-robin over the channels, through the bounded queue and
// the writer thread, until the capture is closed. The baseline writes the
// same samples into the same dataset layout with one large write per
// dataset, in the same run.
//
// Counters: samples_per_s (the writer, sustained from the first put to the
// closed file), baseline_samples_per_s, and ratio = writer time / baseline time.
#include "core/storage/capture_file.h"
#include "core/storage/hdf5_util.h"
#include "core/storage/hdf5_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelvara::storage;
using Clock = std::chrono::steady_clock;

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

// Seconds to record TOTAL_SAMPLES through the writer thread.
double run_writer(size_t channels, const std::filesystem::path& dir) {
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    const size_t cycles = TOTAL_SAMPLES / (channels * BATCH);
    const auto t0 = Clock::now();
    auto path = writer.start_capture(meta_for(channels), {}, {}, dir);
    uint64_t puts = 1;
    for (size_t cycle = 0; cycle < cycles; ++cycle) {
        const double t = double(cycle * BATCH) * 1e-4;
        for (size_t c = 0; c < channels; ++c) {
            WriteRequest r;
            r.name = channel_name(c);
            r.timestamps.resize(BATCH);
            r.values.resize(BATCH);
            for (size_t i = 0; i < BATCH; ++i) {
                r.timestamps[i] = t + double(i) * 1e-4;
                r.values[i] = double(c + i);
            }
            queue->put(std::move(r));
            ++puts;
        }
    }
    writer.stop_capture();
    ++puts;
    while (writer.messages_handled() < puts) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    writer.stop();
    std::filesystem::remove(path);
    return seconds;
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

void BM_CaptureWriter(benchmark::State& state) {
    const size_t channels = static_cast<size_t>(state.range(0));
    const auto dir = scratch_dir();
    const double samples = double((TOTAL_SAMPLES / (channels * BATCH)) * BATCH * channels);
    double writer_total = 0.0, baseline_total = 0.0;
    for (auto _ : state) {
        const double w = run_writer(channels, dir);
        const double b = run_baseline(channels, dir);
        state.SetIterationTime(w);
        writer_total += w;
        baseline_total += b;
    }
    const double iterations = double(state.iterations());
    state.counters["samples_per_s"] = samples * iterations / writer_total;
    state.counters["baseline_samples_per_s"] = samples * iterations / baseline_total;
    state.counters["ratio"] = writer_total / baseline_total;
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_CaptureWriter)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
