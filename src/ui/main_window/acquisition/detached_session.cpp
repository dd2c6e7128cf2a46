/*
 * Answers session calls without hardware: operations that need a target throw through one shared
 * helper, while registries are created on demand and the bus is the one event_bus() returns.
 */
#include "ui/main_window/acquisition/detached_session.h"

#include "shared/threading/event_bus.h"

#include <stdexcept>

namespace kelvara::ui {
namespace {

// As this cannot return, the callers below may end without a return statement despite their result
// types.
[[noreturn]] void unavailable(const char* what) {
    throw std::runtime_error(std::string(what) + " is not available: no acquisition back end");
}

}  // namespace

int DetachedSession::start_acquisition(const QString&, int, const AcquisitionStart&) { unavailable("Acquisition"); }
void DetachedSession::reset_unattached_target(const QString&) { unavailable("Target reset"); }
target::TargetInfo DetachedSession::read_target_info(const QString&) { unavailable("Target information"); }
flash::FlashResult DetachedSession::flash_target(const QString&, const QString&, const services::FlashRequest&,
                                                 const TargetProgress&) {
    unavailable("Flash programming");
}
flash::FlashComparison DetachedSession::compare_target(const QString&, const QString&, const TargetProgress&,
                                                       const StopTest&) {
    unavailable("Flash comparison");
}

std::shared_ptr<ChannelRegistry> DetachedSession::ensure_registry(int core_id) {
    // operator[] inserts a null pointer for a new core, which the next line fills; later calls
    // with that core_id get the same registry.
    auto& registry = registries_[core_id];
    if (!registry) registry = std::make_shared<ChannelRegistry>(core_id);
    return registry;
}

EventBus& DetachedSession::bus() { return event_bus(); }

}  // namespace kelvara::ui
