// Ring round trip between two processes (writer child, reader parent) against
// a plain memcpy of the same bytes copied slot by slot.
#include "processing/chunk_reader.h"
#include "shared/ipc_queue.h"
#include "shared/ring_buffer.h"
#include "shared/shared_segment.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The same bytes copied once, slot by slot through a ring-sized buffer.
void BM_MemcpySameBytes(benchmark::State& state) {
    const auto cfg = config_of(static_cast<std::size_t>(state.range(0)));
    const std::size_t slot = cfg.slot_size();
    const std::size_t bytes_per_batch = 8 + ROWS * cfg.row_size();
    std::vector<std::uint8_t> src(ipc::N_SLOTS * slot, 0x5A), dst(ipc::N_SLOTS * slot);
    for (auto _ : state) {
        for (int b = 0; b < BATCHES; ++b) {
            const std::size_t at = static_cast<std::size_t>(b) % ipc::N_SLOTS * slot;
            std::memcpy(dst.data() + at, src.data() + at, bytes_per_batch);
        }
        benchmark::ClobberMemory();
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

BENCHMARK(BM_MemcpyStream)->Arg(4)->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK(BM_MemcpySameBytes)->Arg(4)->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK(BM_RingRoundTrip)->Arg(4)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == WRITER_ARG)
        return writer_main(argv[2], argv[3], static_cast<std::size_t>(std::stoul(argv[4])));
    kelvara::bench::run_benchmarks(argc, argv, {{{"BM_RingRoundTrip", "BM_MemcpyStream/*"}}});
    return 0;
}
