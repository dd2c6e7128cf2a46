#pragma once
// The one process-wide hub of Qt signals through which the back end's
// threads reach the user-interface thread. Signals emitted on another thread
// arrive on the user-interface thread queued, in emission order per emitting
// thread; payloads are shared immutable objects, so handing a chunk to many
// receivers copies pointers, never samples.

#include "shared/log_entry.h"
#include "shared/shared_array.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvara {

// New samples of one variable within a chunk.
struct ChunkSeries {
    std::string name;
    SharedArray<double> timestamps;
    SharedArray<double> values;
};

// The ordered series of one chunk; never changed after it is emitted.
using ChunkBatch = std::vector<ChunkSeries>;
using ChunkBatchPtr = std::shared_ptr<const ChunkBatch>;
using LogEntryPtr = std::shared_ptr<const LogEntry>;

class EventBus : public QObject {
    Q_OBJECT
public:
    explicit EventBus(QObject* parent = nullptr);
    ~EventBus() override;

    // Hands a batch to the bus's thread, from any thread, where chunk_batch
    // is emitted with it; batches keep the order they were published in. The
    // batches waiting wait in a list that keeps its room, and one wake-up
    // (recycled) delivers everything published before it, so in steady state
    // publishing allocates nothing, unlike a queued signal per batch.
    void publish_chunk_batch(ChunkBatchPtr batch);
    // Called by a publishing thread before it emits another signal: batches it
    // publishes after this arrive after that signal, as its earlier ones
    // arrive before it.
    void order_chunk_batches();

protected:
    void customEvent(QEvent* event) override;

signals:
    void chunk_batch(kelvara::ChunkBatchPtr batch);
    void probe_attached(int probe_id);
    void probe_detached(int probe_id);
    void probe_lost(int probe_id, const QString& reason);
    void target_reset(int probe_id, bool ok, const QString& error);
    void entry_received(kelvara::LogEntryPtr entry);
    void registry_changed(int core_id);

private:
    // Emits every waiting batch published in round `round` or earlier.
    void deliver_chunk_batches(std::uint64_t round);

    struct Waiting {
        ChunkBatchPtr batch;
        std::uint64_t round;
    };
    std::mutex handoff_mutex_;  // guards the four below
    std::vector<Waiting> waiting_;
    std::uint64_t round_ = 0;          // bumped by order_chunk_batches()
    bool wake_posted_ = false;         // a wake-up is on its way
    std::uint64_t wake_round_ = 0;     // the round of the latest wake-up posted
    // Used on the bus's thread alone: the batches being emitted (its room
    // kept), how many of them were, and how many deliveries are under way.
    std::vector<ChunkBatchPtr> delivering_;
    std::size_t delivered_ = 0;
    int delivery_depth_ = 0;
};

// Registers the payload types for queued delivery; called by the bus itself,
// idempotent.
void register_event_bus_types();

// The bus, created on first use and placed on the application's thread. Call
// it once on the user-interface thread before any worker starts.
EventBus& event_bus();
// The same object under the name the logging uses.
EventBus& log_bus();

}  // namespace kelvara

Q_DECLARE_METATYPE(kelvara::ChunkBatchPtr)
Q_DECLARE_METATYPE(kelvara::LogEntryPtr)
