/*
 * Carries target operations from the control thread to the read thread and gives drivers their
 * default behaviour. Operations enter through put_drop_oldest() and leave through try_take(), both
 * under the mailbox lock. A driver calls drain_pending_operations() on its read thread, which
 * routes each write to write_memory() or update_memory() and each reset to reset_and_report().
 * Failures of these calls end as log lines, and a reset also answers through notify(), so one
 * failed operation does not hold back those behind it.
 */
#include "acquisition/drivers/base.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <fmt/format.h>

#include <boost/core/demangle.hpp>

#include <algorithm>
#include <typeinfo>

namespace kelvara::acquisition::drivers {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("acquisition.drivers.base");
    return log;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// A write with no mask, or a mask that selects every bit, replaces the bytes
// whole and needs nothing read first.
bool writes_every_bit(const ipc::CmdWriteMemory& cmd) {
    // The cast matters where char is signed: a mask byte of 0xFF would be -1 there and would not
    // equal 0xFF. An empty mask passes because all_of is true for an empty range.
    return std::all_of(cmd.mask.begin(), cmd.mask.end(), [](char m) { return static_cast<std::uint8_t>(m) == 0xFF; });
}

}  // namespace

std::optional<PendingOperation> OperationMailbox::put_drop_oldest(PendingOperation op) {
    auto ops = ops_.lock();
    std::optional<PendingOperation> dropped;
    // The emptiness test serves a capacity of 0: there is then no front element to take, and the
    // new operation is still queued.
    if (ops->size() >= capacity_ && !ops->empty()) {
        dropped = std::move(ops->front());
        ops->pop_front();
    }
    ops->push_back(std::move(op));
    return dropped;
}

std::optional<PendingOperation> OperationMailbox::try_take() {
    auto ops = ops_.lock();
    if (ops->empty()) return std::nullopt;
    auto op = std::move(ops->front());
    ops->pop_front();
    return op;
}

std::size_t OperationMailbox::size() const { return ops_.lock()->size(); }

std::string_view record_type_name(const ipc::DataRecord& record) {
    // The views point at string literals, so they stay valid after the record is gone.
    return std::visit(Overloaded{[](const ipc::ChunkReady&) { return std::string_view("ChunkReady"); },
                                 [](const ipc::ProbeLost&) { return std::string_view("ProbeLost"); },
                                 [](const ipc::TargetReset&) { return std::string_view("TargetReset"); },
                                 [](const ipc::ProbeOpened&) { return std::string_view("ProbeOpened"); }},
                      record);
}

std::string describe_operation(const PendingOperation& op) {
    return std::visit(
        Overloaded{[](const ipc::CmdShutdown&) { return std::string("CmdShutdown()"); },
                   [](const ipc::CmdWriteMemory& c) {
                       return fmt::format("CmdWriteMemory(core_id={}, address=0x{:08X}, {} byte(s))", c.core_id,
                                          c.address, c.raw_bytes.size());
                   },
                   [](const ipc::CmdResetTarget& c) { return fmt::format("CmdResetTarget(core_id={})", c.core_id); }},
        op);
}

void HwDriver::close() {
    set_opened(false);
    logger().info("{} closed", class_name());
}

void HwDriver::configure(const ipc::CmdConfigure&) {}

void HwDriver::write_memory(int, std::uint32_t address, std::string_view) {
    logger().warning("{} does not support write_memory \u2014 ignoring write to 0x{:08X}", class_name(), address);
}

// The mask is dropped here, so a driver with readable memory has to override this to keep the
// unselected bits.
void HwDriver::update_memory(int core_id, std::uint32_t address, std::string_view raw_bytes, std::string_view) {
    write_memory(core_id, address, raw_bytes);
}

void HwDriver::reset_target(int) { throw TargetResetError(fmt::format("{} has no target to reset", class_name())); }

// Must run on the read thread, since the operations are applied right here. The mailbox lock is
// held only inside try_take(), so the control thread can queue more during a slow write, and the
// loop picks those up as well.
void HwDriver::drain_pending_operations() {
    if (!mailbox_) return;
    while (auto op = mailbox_->try_take()) {
        std::visit(Overloaded{[&](const ipc::CmdWriteMemory& cmd) {
                                  try {
                                      if (writes_every_bit(cmd))
                                          write_memory(cmd.core_id, cmd.address, cmd.raw_bytes);
                                      else
                                          update_memory(cmd.core_id, cmd.address, cmd.raw_bytes, cmd.mask);
                                  } catch (const std::exception& e) {
                                      // A failed write is only logged and sends no notice, unlike
                                      // a reset, whose outcome is posted either way.
                                      logger().error("Write error on core {} addr=0x{:08X}: {}", cmd.core_id,
                                                     cmd.address, describe_error_chain(e));
                                  }
                              },
                              [&](const ipc::CmdResetTarget& cmd) { reset_and_report(cmd.core_id); },
                              [&](const auto&) {
                                  logger().warning("Unknown pending operation: {}", describe_operation(*op));
                              }},
                   *op);
    }
}

// Posts exactly one TargetReset whether the reset worked or threw a standard exception.
void HwDriver::reset_and_report(int core_id) {
    ipc::TargetReset answer;
    answer.probe_id = 0;
    answer.core_id = core_id;
    try {
        reset_target(core_id);
        answer.ok = true;
    } catch (const std::exception& e) {
        std::string reason = e.what();
        // An exception with an empty message would leave the answer without a reason, so the
        // demangled type name stands in for it.
        if (reason.empty()) reason = boost::core::demangle(typeid(e).name());
        logger().error("Target reset failed on core {}: {}", core_id, *e.what() ? describe_error_chain(e) : reason);
        answer.ok = false;
        answer.error = std::move(reason);
    }
    notify(answer);
}

// Does nothing without a sink. Catching everything keeps a failed post from breaking off the drain
// loop or the read cycle that called it.
void HwDriver::notify(const ipc::DataRecord& record) {
    if (!notify_sink_) return;
    try {
        notify_sink_(record);
    } catch (const std::exception& e) {
        logger().warning("Could not post {}: {}", record_type_name(record), describe_error_chain(e));
    } catch (...) {
        logger().warning("Could not post {}: unknown error", record_type_name(record));
    }
}

}  // namespace kelvara::acquisition::drivers
