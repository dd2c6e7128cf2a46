#include "shared/threading/event_bus.h"

#include "shared/threading/synchronized.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <array>
#include <new>

namespace kelvara {
namespace {

// Carries one batch to the bus's thread. Qt deletes a posted event once it is
// handled; its storage goes back to a store of idle blocks here and the next
// batch reuses it, so handing a batch over allocates nothing in steady state.
// One event per batch keeps the batches in the one queue of posted events, in
// order with every other signal queued to that thread.
class ChunkBatchEvent final : public QEvent {
public:
    explicit ChunkBatchEvent(ChunkBatchPtr b) : QEvent(type_id()), batch(std::move(b)) {}

    static QEvent::Type type_id() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    static void* operator new(std::size_t size) {
        {
            auto idle = store().lock();
            if (idle->count > 0) return idle->blocks[--idle->count];
        }
        return ::operator new(size);
    }
    static void operator delete(void* p) noexcept {
        {
            auto idle = store().lock();
            if (idle->count < idle->blocks.size()) {
                idle->blocks[idle->count++] = p;
                return;
            }
        }
        ::operator delete(p);
    }

    ChunkBatchPtr batch;

private:
    // Enough for the batches of a few seconds waiting while the UI is busy.
    struct IdleBlocks {
        std::array<void*, 256> blocks{};
        std::size_t count = 0;
    };
    // Never destroyed: an event may be deleted while the program ends.
    static Synchronized<IdleBlocks>& store() {
        static auto* s = new Synchronized<IdleBlocks>;
        return *s;
    }
};

}  // namespace

void register_event_bus_types() {
    static const bool registered = [] {
        qRegisterMetaType<ChunkBatchPtr>("kelvara::ChunkBatchPtr");
        qRegisterMetaType<LogEntryPtr>("kelvara::LogEntryPtr");
        return true;
    }();
    (void)registered;
}

EventBus::EventBus(QObject* parent) : QObject(parent) {
    register_event_bus_types();
    setObjectName(QStringLiteral("event_bus"));
}

EventBus::~EventBus() = default;

void EventBus::publish_chunk_batch(ChunkBatchPtr batch) {
    QCoreApplication::postEvent(this, new ChunkBatchEvent(std::move(batch)));
}

void EventBus::customEvent(QEvent* event) {
    if (event->type() == ChunkBatchEvent::type_id()) {
        // Held here, so the batch goes back to its pool once every receiver let go.
        const ChunkBatchPtr batch = std::move(static_cast<ChunkBatchEvent*>(event)->batch);
        emit chunk_batch(batch);
        return;
    }
    QObject::customEvent(event);
}

EventBus& event_bus() {
    // Never destroyed: threads may still emit while the program ends.
    static EventBus* const bus = [] {
        auto* b = new EventBus;
        if (auto* app = QCoreApplication::instance(); app && b->thread() != app->thread()) b->moveToThread(app->thread());
        return b;
    }();
    return *bus;
}

EventBus& log_bus() { return event_bus(); }

}  // namespace kelvara
