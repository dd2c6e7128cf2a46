#include "shared/event_bus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <array>
#include <new>

namespace kelvara {
namespace {

// The wake-up that makes the bus's thread emit the waiting batches. Qt
// deletes a posted event once it is handled; its storage goes back to a small
// store of idle blocks here and the next wake-up reuses it.
class ChunkWakeEvent final : public QEvent {
public:
    explicit ChunkWakeEvent(std::uint64_t r) : QEvent(type_id()), round(r) {}

    static QEvent::Type type_id() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    static void* operator new(std::size_t size) {
        Store& s = store();
        {
            std::lock_guard lock(s.mutex);
            if (s.count > 0) return s.idle[--s.count];
        }
        return ::operator new(size);
    }
    static void operator delete(void* p) noexcept {
        Store& s = store();
        {
            std::lock_guard lock(s.mutex);
            if (s.count < s.idle.size()) {
                s.idle[s.count++] = p;
                return;
            }
        }
        ::operator delete(p);
    }

    const std::uint64_t round;

private:
    struct Store {
        std::mutex mutex;
        std::array<void*, 8> idle{};
        std::size_t count = 0;
    };
    // Never destroyed: an event may be deleted while the program ends.
    static Store& store() {
        static auto* s = new Store;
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
    std::lock_guard lock(handoff_mutex_);
    waiting_.push_back(Waiting{std::move(batch), round_});
    // One wake-up on its way covers every batch of its round and earlier.
    if (!wake_posted_ || wake_round_ < round_) {
        wake_posted_ = true;
        wake_round_ = round_;
        QCoreApplication::postEvent(this, new ChunkWakeEvent(round_));
    }
}

void EventBus::order_chunk_batches() {
    std::lock_guard lock(handoff_mutex_);
    if (!waiting_.empty() && waiting_.back().round == round_) ++round_;
}

void EventBus::customEvent(QEvent* event) {
    if (event->type() == ChunkWakeEvent::type_id()) {
        deliver_chunk_batches(static_cast<ChunkWakeEvent*>(event)->round);
        return;
    }
    QObject::customEvent(event);
}

void EventBus::deliver_chunk_batches(std::uint64_t round) {
    {
        std::lock_guard lock(handoff_mutex_);
        std::size_t n = 0;
        while (n < waiting_.size() && waiting_[n].round <= round) {
            delivering_.push_back(std::move(waiting_[n].batch));
            ++n;
        }
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
        if (wake_posted_ && wake_round_ == round) wake_posted_ = false;
    }
    // A receiver that runs an event loop may bring the next wake-up in while
    // these are emitted: that delivery goes on from the same list, so the
    // batches still keep their order.
    struct Depth {
        EventBus& bus;
        ~Depth() {
            if (--bus.delivery_depth_ == 0) {
                bus.delivering_.clear();  // keeps its room for the next turn
                bus.delivered_ = 0;
            }
        }
    } depth{*this};
    ++delivery_depth_;
    while (delivered_ < delivering_.size()) {
        // Held here, so the batch goes back to its pool once every receiver let go.
        const ChunkBatchPtr batch = std::move(delivering_[delivered_++]);
        emit chunk_batch(batch);
    }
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
