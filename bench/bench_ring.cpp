// Ring round trip between two processes (writer child, reader parent) against
// the same bytes copied into and out of a ring-sized buffer slot by slot, and
// the fixed cost per batch that leaves (medians over the repetitions). The
// whole stream copied end to end is timed for reference.
#include "processing/chunk_reader.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/ipc/shared_segment.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include "harness/bench_run.h"

extern char** environ;

namespace {

using namespace kelvara;
using namespace std::chrono_literals;

constexpr std::string_view WRITER_ARG = "--ring-writer";
constexpr int ROWS = 50;
constexpr int BATCHES = 4000;

ipc::CoreConfig config_of(std::size_t columns) {
    ipc::CoreConfig cfg;
    for (std::size_t j = 0; j < columns; ++j) cfg.addresses.push_back(0x20000000u + 4u * static_cast<std::uint32_t>(j));
    cfg.n_samples = ROWS;
    return cfg;
}

// The writer: waits for a go (a reset command) and writes BATCHES full
// batches; a shutdown command ends it.
int writer_main(const std::string& segment_name, const std::string& queue_name, std::size_t columns) {
    auto segment = ipc::SharedSegment::open(segment_name);
    auto data = ipc::InterprocessTransport::open(queue_name);
    auto control = ipc::InterprocessTransport::open(queue_name + "_ctl");
    ipc::DataQueue queue(*data);
    ipc::ControlQueue commands(*control);
    const auto cfg = config_of(columns);
    ipc::RingBuffer ring(segment.data(), segment.size(), cfg.slot_size());
    ipc::ChunkWriter writer(ring, queue, cfg, 0, 10s);
    std::vector<std::uint32_t> row(columns);
    std::uint64_t r = 0;
    for (;;) {
        auto cmd = commands.get(60s);
        if (!cmd || std::holds_alternative<ipc::CmdShutdown>(*cmd)) return 0;
        for (std::uint64_t end = r + std::uint64_t{BATCHES} * ROWS; r < end; ++r) {
            // The sample source costs next to nothing: one word changes per row.
            if (columns > 0) row[r % columns] = static_cast<std::uint32_t>(r);
            // Wait for room instead of taking the refusal: a writer that runs
            // ahead of its reader would otherwise measure exception handling.
            while (ring.is_full()) std::this_thread::yield();
            writer.push_sample(1e-6 * static_cast<double>(r), row);
        }
    }
}

std::string self_path() {
    char buf[4096];
    const auto n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void BM_RingRoundTrip(benchmark::State& state) {
    const auto columns = static_cast<std::size_t>(state.range(0));
    const auto cfg = config_of(columns);
    const std::string seg_name = ipc::shm_name(0, 0, fmt::format("kelvara_bench{}", ::getpid()));
    const std::string queue_name = fmt::format("kelvara_bench{}_data", ::getpid());
    auto segment = ipc::SharedSegment::create(seg_name, ipc::compute_shm_size(cfg.slot_size()));
    auto data = ipc::InterprocessTransport::create(queue_name, ipc::DATA_QUEUE_CAPACITY);
    auto control = ipc::InterprocessTransport::create(queue_name + "_ctl", ipc::CONTROL_QUEUE_CAPACITY);
    ipc::DataQueue queue(*data);
    ipc::ControlQueue commands(*control);
    ipc::RingBuffer ring(segment.data(), segment.size(), cfg.slot_size());
    processing::ChunkReader reader(cfg, ring);

    const std::string exe = self_path();
    const std::string cols = std::to_string(columns);
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(WRITER_ARG.data()),
                            const_cast<char*>(seg_name.c_str()), const_cast<char*>(queue_name.c_str()),
                            const_cast<char*>(cols.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("spawn failed");
        return;
    }
    std::uint64_t rows_read = 0;
    // Read as the processing thread reads: into one chunk whose arrays are reused.
    processing::Chunk chunk;
    for (auto _ : state) {
        commands.put(ipc::CmdResetTarget{}, 1s);
        for (int b = 0; b < BATCHES; ++b) {
            auto record = queue.get(10s);
            if (!record) {
                state.SkipWithError("writer went silent");
                break;
            }
            reader.read(std::get<ipc::ChunkReady>(*record).offset, chunk);
            rows_read += chunk.rows;
            benchmark::DoNotOptimize(chunk.values.data());
        }
    }
    commands.put(ipc::CmdShutdown{}, 1s);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ipc::SharedSegment::remove(seg_name);
    ipc::InterprocessTransport::remove(queue_name);
    ipc::InterprocessTransport::remove(queue_name + "_ctl");
    const std::uint64_t bytes_per_batch = 8 + ROWS * cfg.row_size();
    state.SetItemsProcessed(static_cast<std::int64_t>(rows_read));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BATCHES * bytes_per_batch));
}

// The bytes the round trip moves, through a buffer of the ring's size with
// its slot layout: each batch written into the next slot (as the writer
// does) and copied out of it into one batch-sized array kept between
// batches (as the reader does). Only the waiting, the announcing and the
// process boundary are left out.
void BM_MemcpySameBytes(benchmark::State& state) {
    const auto cfg = config_of(static_cast<std::size_t>(state.range(0)));
    const std::size_t slot = cfg.slot_size();
    const std::size_t bytes_per_batch = 8 + ROWS * cfg.row_size();
    std::vector<std::uint8_t> ring(ipc::compute_shm_size(slot), 0);
    std::vector<std::uint8_t> written(bytes_per_batch, 0x5A), read(bytes_per_batch);
    std::size_t next = 0;
    for (auto _ : state) {
        for (int b = 0; b < BATCHES; ++b) {
            std::uint8_t* at = ring.data() + ipc::HEADER_SIZE + next * slot;
            next = (next + 1) % ipc::N_SLOTS;
            std::memcpy(at, written.data(), bytes_per_batch);
            benchmark::ClobberMemory();
            std::memcpy(read.data(), at, bytes_per_batch);
            benchmark::DoNotOptimize(read.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCHES * ROWS));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BATCHES * bytes_per_batch));
}

// The whole byte stream of a run copied once, end to end (as large as the
// data the ring moves, so it streams through memory rather than cache).
void BM_MemcpyStream(benchmark::State& state) {
    const auto cfg = config_of(static_cast<std::size_t>(state.range(0)));
    const std::size_t bytes = BATCHES * (8 + ROWS * cfg.row_size());
    std::vector<std::uint8_t> src(bytes, 0x5A), dst(bytes, 0);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCHES * ROWS));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// A reader waiting on an empty data queue, as the reader of an idle
// application waits: the CPU time against the wall time shows what the wait
// costs the machine (it should stay near zero).
void BM_WaitingReaderIdle(benchmark::State& state) {
    const std::string queue_name = fmt::format("kelvara_bench{}_idle", ::getpid());
    auto data = ipc::InterprocessTransport::create(queue_name, ipc::DATA_QUEUE_CAPACITY);
    ipc::DataQueue queue(*data);
    const auto wait = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(queue.get(wait));
    ipc::InterprocessTransport::remove(queue_name);
}

BENCHMARK(BM_MemcpyStream)->Arg(4)->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK(BM_MemcpySameBytes)->Arg(4)->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK(BM_WaitingReaderIdle)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingRoundTrip)->Arg(4)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == WRITER_ARG)
        return writer_main(argv[2], argv[3], static_cast<std::size_t>(std::stoul(argv[4])));
    const auto figures = kelvara::bench::run_benchmarks(argc, argv, {{{"BM_RingRoundTrip", "BM_MemcpySameBytes/*"}}});
    // What a batch costs the ring beyond moving its bytes: the waiting, the
    // announcing and the crossing between the processes.
    std::printf("\n%-10s %22s %22s %22s\n", "columns", "round trip us/batch", "same bytes us/batch",
                "fixed cost us/batch");
    for (const int columns : {4, 64, 256}) {
        const auto trip = figures.find("BM_RingRoundTrip/" + std::to_string(columns));
        const auto copy = figures.find("BM_MemcpySameBytes/" + std::to_string(columns));
        if (trip == figures.end() || copy == figures.end()) continue;
        const double trip_us = trip->second.median() / BATCHES * 1e6;
        const double copy_us = copy->second.median() / BATCHES * 1e6;
        std::printf("%-10d %22.3f %22.3f %22.3f\n", columns, trip_us, copy_us, trip_us - copy_us);
    }
    return 0;
}
