#pragma once
// The user-interface process's back-end thread between the acquisition
// processes and everything that shows or stores data ("ProcessingThread").
// While a probe is attached it polls every attached probe's data queues
// (every millisecond when they are empty); with none attached it sleeps
// until one is added or the thread is stopped. It copies each announced ring
// slot, decodes every watched word by its variable's kind, hands each
// acquired series to the capture writer, evaluates the calculated variables
// over the same chunk and publishes the chunk as one chunk_batch on the bus
// (delivered on the bus's thread, in order). Loss and reset notices become
// probe_lost and target_reset, after the chunks published before them.
//
// Thread contract: the processing thread alone reads the data queues and the
// rings. Every public operation may be called from any other thread; the
// probe tables, the per-core tables and the raw cache each have their own
// lock, and new source maps and calc engines are built outside the
// processing thread and swapped in whole.
#include "core/storage/capture_messages.h"
#include "processing/chunk_reader.h"
#include "processing/pipeline/engine.h"
#include "processing/source_map.h"
#include "processing/throughput.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/threading/event_bus.h"
#include "shared/threading/named_thread.h"
#include "shared/threading/stop_event.h"
#include "shared/threading/synchronized.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace kelvara::processing {

inline constexpr const char* PROCESSING_THREAD_NAME = "ProcessingThread";

// One core of an attached probe as the processing thread reads it. `owner`
// keeps the segment, the queue and the ring alive while the thread holds it.
struct AttachedCore {
    std::shared_ptr<void> owner;
    ipc::DataQueue* data_queue = nullptr;
    ipc::CoreConfig config;
    ipc::RingBuffer* ring = nullptr;
};

class ProcessingThread {
public:
    // Starts the thread. bus may be null (nothing is emitted); the capture
    // queue may be null (nothing is recorded).
    ProcessingThread(EventBus* bus, std::shared_ptr<storage::CaptureQueue> capture_queue);
    ~ProcessingThread();
    ProcessingThread(const ProcessingThread&) = delete;
    ProcessingThread& operator=(const ProcessingThread&) = delete;

    // Keeps the registry, rebuilds the core's source map and a fresh calc
    // engine. A calc engine that cannot be built throws its error after the
    // registry and the source map were replaced; the previous engine stays.
    void set_registry(std::shared_ptr<const ChannelRegistry> registry, int core_id = 0);
    // Rebuilds the core's calc engine, keeping the running state of
    // unchanged calculated variables. Throws like set_registry.
    void refresh_calc(int core_id = 0);

    // Registers each core's data queue and a reader over its ring.
    void add_probe(int probe_id, const std::map<int, AttachedCore>& cores);
    // Forgets the probe's queues and readers (waiting notices with them) and
    // that it was lost. Never returns while a chunk of the probe is read.
    void remove_probe(int probe_id);
    // The last raw word seen at the address, or absent.
    std::optional<std::uint32_t> get_last_raw(int probe_id, int core_id, std::uint64_t address) const;

    // Sets the stop flag and waits up to 3.0 s for the thread; true when it ended.
    bool stop();
    bool is_running() const;
    // The read loop's passes so far: one per poll of the attached probes.
    // It stands still while nothing is attached.
    std::uint64_t passes() const { return passes_.load(); }

private:
    struct Reader;
    struct CoreTables {
        std::shared_ptr<const ChannelRegistry> registry;
        std::shared_ptr<const SourceMap> sources;
        std::shared_ptr<pipeline::CalcEngine> engine;
    };

    void run();
    // Takes the queue's notices until it is empty, at most a pass's worth and
    // only while no removal waits; returns the chunks handled.
    int drain(const std::shared_ptr<Reader>& reader);
    // Decodes the reader's chunk, records and publishes it. The chunk's
    // timestamp storage moves into the published batch (the chunk gets a
    // recycled array back for its next read).
    void dispatch(Reader& reader, Chunk& chunk);
    void report_lost(int probe_id, const std::string& reason);
    CoreTables core_tables(int core_id) const;
    void log_rate(std::chrono::steady_clock::time_point& since);

    EventBus* bus_;
    std::shared_ptr<storage::CaptureQueue> capture_queue_;
    // The current statistics window; used by the processing thread alone.
    Throughput throughput_;
    StopEvent stop_;

    struct Probes {
        std::map<std::pair<int, int>, std::shared_ptr<Reader>> readers;
        std::set<int> lost;  // probes whose loss was reported
    };
    Synchronized<Probes> probes_;
    // Wakes the read loop, asleep while no reader is attached, when a probe
    // is added or the thread is stopped; waited on under probes_'s lock.
    std::condition_variable attached_;
    std::atomic<std::uint64_t> passes_{0};
    // The readers of one pass; used by the processing thread alone and kept
    // between passes so that a pass allocates nothing.
    std::vector<std::shared_ptr<Reader>> pass_readers_;
    // Held while one queue's notices are handled, so remove_probe waits for
    // a read in progress.
    std::mutex reading_mutex_;
    // Removals waiting for reading_mutex_; the read loop yields to them.
    std::atomic<int> removals_waiting_{0};

    Synchronized<std::map<int, CoreTables>> cores_;
    // Held while a calc engine is evaluated or handed to its successor.
    std::mutex engine_mutex_;

    // The last raw word by (probe, core, address).
    Synchronized<std::map<std::tuple<int, int, std::uint64_t>, std::uint32_t>> raw_cache_;

    NamedThread thread_;  // last: started after everything it uses
};

}  // namespace kelvara::processing
