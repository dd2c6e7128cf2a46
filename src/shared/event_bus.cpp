#include "shared/event_bus.h"

#include <QCoreApplication>
#include <QThread>

namespace kelvara {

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
