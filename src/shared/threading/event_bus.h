#pragma once
// The one process-wide hub of Qt signals through which the back end's
// threads reach the user-interface thread. Signals emitted on another thread
// arrive on the user-interface thread queued, in emission order per emitting
// thread; payloads are shared immutable objects, so handing a chunk to many
// receivers copies pointers, never samples.

#include "shared/ipc/log_entry.h"
#include "shared/threading/shared_array.h"

#include <QObject>
#include <QString>

#include <memory>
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
    // is emitted with it, in the order of everything else queued to that
    // thread (as a queued signal would be). Unlike a queued signal it
    // allocates nothing in steady state: the event carrying it is recycled.
    void publish_chunk_batch(ChunkBatchPtr batch);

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
