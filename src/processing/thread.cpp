#include "processing/thread.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/threading/recycling_pool.h"

#include <fmt/format.h>

#include <QString>

namespace kelvara {

// A batch returning to its pool releases its series' samples but keeps the
// series and their names' storage, for the next chunk of the same variables.
template <>
struct PoolTraits<ChunkBatch> {
    static void reset(ChunkBatch& batch) {
        for (ChunkSeries& s : batch) {
            s.timestamps.reset();
            s.values.reset();
        }
    }
    static std::size_t bytes(const ChunkBatch& batch) { return batch.capacity() * sizeof(ChunkSeries); }
};

}  // namespace kelvara

namespace kelvara::processing {
namespace {

const auto& logger() {
    static const auto log = kelvara::log::get_logger("processing.thread");
    return log;
}

constexpr auto STATS_INTERVAL = std::chrono::seconds(5);
constexpr auto IDLE_WAIT = std::chrono::milliseconds(1);
constexpr auto STOP_WAIT = std::chrono::milliseconds(3000);
// A source that announces chunks as fast as they are read never leaves its
// queue empty: one pass takes at most this many notices from one queue.
constexpr int MAX_NOTICES_PER_PASS = 64;
constexpr auto REMOVAL_WAIT = std::chrono::microseconds(100);

}  // namespace

struct ProcessingThread::Reader {
    int probe_id;
    int core_id;
    AttachedCore core;
    ChunkReader chunk_reader;
    ColumnIndex columns;
    // The series name of each column's word when no variable claims it.
    std::vector<std::string> unclaimed_names;
    // The slot being handled, its arrays reused from chunk to chunk.
    Chunk chunk;
    // The calc engine's inputs, kept from chunk to chunk: the same names come
    // every time, so refilling them allocates nothing. Built afresh when the
    // core's source map (and with it the names) changes.
    pipeline::LiveInputs live_inputs;
    const SourceMap* live_inputs_sources = nullptr;
    // The calculated series of the chunk, refilled in place.
    std::vector<pipeline::NamedSeries> live_outputs;
    bool removed = false;  // guarded by reading_mutex_

    Reader(int probe, int core_index, AttachedCore attached)
        : probe_id(probe),
          core_id(core_index),
          core(std::move(attached)),
          chunk_reader(core.config, *core.ring),
          columns(column_index(core.config)) {
        for (const auto address : core.config.addresses)
            unclaimed_names.push_back(fmt::format("probe{}/core{}/0x{:08X}", probe_id, core_id, address));
    }
};

ProcessingThread::ProcessingThread(EventBus* bus, std::shared_ptr<storage::CaptureQueue> capture_queue)
    : bus_(bus), capture_queue_(std::move(capture_queue)), thread_(PROCESSING_THREAD_NAME, [this] { run(); }) {}

ProcessingThread::~ProcessingThread() { stop(); }

bool ProcessingThread::stop() {
    stop_.set();
    {
        // A read loop that found nothing attached waits under this lock: once
        // it is taken here, that loop is either asleep (and woken below) or
        // has yet to look at the stop flag.
        const auto probes = probes_.lock();
    }
    attached_.notify_all();
    if (!thread_.started() || thread_.finished()) {
        if (thread_.started()) thread_.join_for(STOP_WAIT);
        return true;
    }
    return thread_.join_for(STOP_WAIT);
}

bool ProcessingThread::is_running() const { return thread_.started() && !thread_.finished(); }

void ProcessingThread::set_registry(std::shared_ptr<const ChannelRegistry> registry, int core_id) {
    auto sources = std::make_shared<const SourceMap>(build_source_map(*registry));
    {
        const auto cores = cores_.lock();
        CoreTables& tables = (*cores)[core_id];
        tables.registry = registry;
        tables.sources = std::move(sources);
    }
    auto engine = std::make_shared<pipeline::CalcEngine>(registry.get());
    (*cores_.lock())[core_id].engine = std::move(engine);
}

void ProcessingThread::refresh_calc(int core_id) {
    std::lock_guard engine_lock(engine_mutex_);
    const CoreTables tables = core_tables(core_id);
    if (!tables.registry) return;
    auto engine = std::make_shared<pipeline::CalcEngine>(tables.registry.get(), tables.engine.get());
    (*cores_.lock())[core_id].engine = std::move(engine);
}

ProcessingThread::CoreTables ProcessingThread::core_tables(int core_id) const {
    const auto cores = cores_.lock();
    const auto it = cores->find(core_id);
    return it == cores->end() ? CoreTables{} : it->second;
}

void ProcessingThread::add_probe(int probe_id, const std::map<int, AttachedCore>& cores) {
    std::vector<std::shared_ptr<Reader>> made;
    for (const auto& [core_id, core] : cores) made.push_back(std::make_shared<Reader>(probe_id, core_id, core));
    {
        const auto probes = probes_.lock();
        for (auto& r : made) probes->readers[{r->probe_id, r->core_id}] = std::move(r);
    }
    attached_.notify_all();
}

void ProcessingThread::remove_probe(int probe_id) {
    // The read loop steps back while a removal waits, so the removal gets the
    // lock even while a queue is never empty.
    removals_waiting_.fetch_add(1);
    std::unique_lock reading(reading_mutex_);
    removals_waiting_.fetch_sub(1);
    const auto probes = probes_.lock();
    for (auto it = probes->readers.begin(); it != probes->readers.end();) {
        if (it->first.first == probe_id) {
            it->second->removed = true;
            it = probes->readers.erase(it);
        } else {
            ++it;
        }
    }
    probes->lost.erase(probe_id);
}

std::optional<std::uint32_t> ProcessingThread::get_last_raw(int probe_id, int core_id, std::uint64_t address) const {
    const auto raw = raw_cache_.lock();
    const auto it = raw->find({probe_id, core_id, address});
    if (it == raw->end()) return std::nullopt;
    return it->second;
}

void ProcessingThread::run() {
    logger().info("Processing thread started");
    auto since = std::chrono::steady_clock::now();
    while (!stop_.is_set()) {
        {
            auto probes = probes_.lock();
            if (probes->readers.empty()) {
                // Nothing to poll: sleep until a probe is added or the thread
                // is stopped. The statistics window of the last run is
                // reported first, and a new one starts on waking.
                if (throughput_.chunks() > 0) log_rate(since);
                attached_.wait(probes.unique_lock(), [&] { return stop_.is_set() || !probes->readers.empty(); });
                if (stop_.is_set()) break;
                since = std::chrono::steady_clock::now();
            }
            for (const auto& [key, reader] : probes->readers) pass_readers_.push_back(reader);
        }
        passes_.fetch_add(1);
        int handled = 0;
        for (const auto& reader : pass_readers_) {
            while (removals_waiting_.load() > 0 && !stop_.is_set()) stop_.wait_for(REMOVAL_WAIT);
            if (stop_.is_set()) break;
            handled += drain(reader);
        }
        // A removed reader is let go at the end of the pass that held it.
        pass_readers_.clear();
        if (handled == 0) stop_.wait_for(IDLE_WAIT);
        if (std::chrono::steady_clock::now() - since >= STATS_INTERVAL) log_rate(since);
    }
    logger().info("Processing thread stopped");
}

void ProcessingThread::log_rate(std::chrono::steady_clock::time_point& since) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - since).count();
    logger().debug("Processing thread: {}", throughput_.line(elapsed));
    throughput_ = Throughput{};
    since = now;
}

int ProcessingThread::drain(const std::shared_ptr<Reader>& reader) {
    std::lock_guard reading(reading_mutex_);
    if (reader->removed) return 0;
    const int probe_id = reader->probe_id;
    const int core_id = reader->core_id;
    int handled = 0;
    for (int taken = 0; taken < MAX_NOTICES_PER_PASS && !stop_.is_set() && removals_waiting_.load() == 0; ++taken) {
        try {
            const auto notice = reader->core.data_queue->get(std::chrono::milliseconds(0));
            if (!notice) break;
            if (const auto* lost = std::get_if<ipc::ProbeLost>(&*notice)) {
                report_lost(probe_id, lost->reason);
                break;
            }
            if (std::holds_alternative<ipc::ProbeOpened>(*notice)) continue;  // the session took the start's
            if (const auto* reset = std::get_if<ipc::TargetReset>(&*notice)) {
                logger().info("Probe {}: target reset {}{}", probe_id, reset->ok ? "ok" : "FAILED",
                              reset->error.empty() ? std::string() : " (" + reset->error + ")");
                if (bus_) emit bus_->target_reset(probe_id, reset->ok, QString::fromStdString(reset->error));
                continue;
            }
            const auto& ready = std::get<ipc::ChunkReady>(*notice);
            reader->chunk_reader.read(ready.offset, reader->chunk);
            dispatch(*reader, reader->chunk);
            throughput_.add_chunk(reader->chunk.rows, {probe_id, core_id});
            ++handled;
        } catch (const std::exception& e) {
            logger().error("Processing error on probe {} core {}: {}", probe_id, core_id, describe_error_chain(e));
            break;
        }
    }
    return handled;
}

void ProcessingThread::report_lost(int probe_id, const std::string& reason) {
    if (!probes_.lock()->lost.insert(probe_id).second) return;
    logger().error("Probe {} lost: {}", probe_id, reason);
    if (bus_) emit bus_->probe_lost(probe_id, QString::fromStdString(reason));
}

void ProcessingThread::dispatch(Reader& reader, Chunk& chunk) {
    using ArrayPool = RecyclingPool<std::vector<double>>;
    using BatchPool = RecyclingPool<ChunkBatch>;
    const int probe_id = reader.probe_id;
    const int core_id = reader.core_id;
    const auto& addresses = reader.core.config.addresses;
    const CoreTables tables = core_tables(core_id);
    static const SourceMap no_sources;
    const SourceMap& sources = tables.sources ? *tables.sources : no_sources;

    if (chunk.rows > 0) {
        const auto raw = raw_cache_.lock();
        for (std::size_t j = 0; j < chunk.columns && j < addresses.size(); ++j)
            (*raw)[{probe_id, core_id, addresses[j]}] = chunk.value(chunk.rows - 1, j);
    }

    // Every array and the batch come from their pools: in steady state a
    // chunk allocates nothing. The timestamps are the chunk's own array,
    // handed on without a copy.
    ArrayPool& arrays = ArrayPool::instance();
    auto times = arrays.take();
    times->swap(chunk.timestamps);
    const SharedArray<double> timestamps = ArrayPool::share(std::move(times));

    // A recycled batch keeps its series and their names from an earlier
    // chunk: they are overwritten in place, the surplus dropped at the end.
    auto batch_lease = BatchPool::instance().take();
    ChunkBatch& batch = *batch_lease;
    std::size_t count = 0;
    auto add = [&](const std::string& name, const SharedArray<double>& t, SharedArray<double> values) {
        if (count < batch.size()) {
            ChunkSeries& s = batch[count];
            s.name = name;
            s.timestamps = t;
            s.values = std::move(values);
        } else {
            batch.push_back(ChunkSeries{name, t, std::move(values)});
        }
        ++count;
    };

    for (std::size_t j = 0; j < chunk.columns && j < addresses.size(); ++j) {
        const std::uint64_t address = addresses[j];
        const auto found = sources.by_address.find(address);
        if (found == sources.by_address.end()) {
            if (sources.continuation.contains(address)) continue;
            auto values = arrays.take();
            words_as_float32(chunk, j, *values);
            add(reader.unclaimed_names[j], timestamps, ArrayPool::share(std::move(values)));
            continue;
        }
        for (const ChannelSource& src : found->second) {
            auto values = arrays.take();
            decode_source(chunk, j, src, reader.columns, *values);
            add(src.symbol.qualified_name, timestamps, ArrayPool::share(std::move(values)));
        }
    }
    // The acquired series are recorded; calculated ones follow them.
    const std::size_t recorded = count;

    if (tables.engine && tables.engine->has_live_work() && count > 0) {
        pipeline::LiveInputs& inputs = reader.live_inputs;
        if (reader.live_inputs_sources != &sources) {
            inputs = pipeline::LiveInputs();
            reader.live_inputs_sources = &sources;
        }
        for (std::size_t k = 0; k < count; ++k)
            inputs.insert_or_assign(batch[k].name, pipeline::Series{batch[k].timestamps, batch[k].values});
        try {
            std::lock_guard lock(engine_mutex_);
            tables.engine->evaluate_live(inputs, reader.live_outputs);
            for (auto& s : reader.live_outputs) add(s.name, s.t, std::move(s.v));
        } catch (const std::exception& e) {
            logger().error("Calculated variables failed on probe {} core {}: {}", probe_id, core_id,
                           describe_error_chain(e));
        }
        // The chunk's arrays go back to their pools; the names stay for the
        // next chunk (a name this chunk lacked reads as no samples).
        for (auto& [name, series] : inputs) series = pipeline::Series{};
        for (auto& s : reader.live_outputs) s.t = s.v = nullptr;
    }
    batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(count), batch.end());
    const ChunkBatchPtr published = BatchPool::share(std::move(batch_lease));

    if (capture_queue_ && recorded > 0)
        capture_queue_->put(storage::WriteBatch{probe_id, core_id, published, recorded}, recorded);
    if (count > 0 && bus_) bus_->publish_chunk_batch(published);
}

}  // namespace kelvara::processing
