/*
 * Polls the control queue in 100 ms steps and turns each command into a mailbox entry or a stop
 * signal. run() fetches a record, dispatch() picks the case by its type, and enqueue() hands
 * writes and resets to the mailbox, which the driver drains later. A shutdown sets both the shared
 * stop event and the handler's own flag, which ends run() at its next loop check.
 */
#include "acquisition/ctrl_handler.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <thread>

namespace kelvara::acquisition {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("acquisition.ctrl_handler");
    return log;
}

// Merges the lambdas given to std::visit into one callable. dispatch() has no catch-all case, so a
// new ControlRecord alternative does not compile until it is handled there.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

CtrlHandler::CtrlHandler(ipc::ControlQueue& ctrl_queue, StopEvent& stop_event,
                         std::shared_ptr<drivers::OperationMailbox> write_queue)
    : ctrl_queue_(ctrl_queue), stop_event_(stop_event), write_queue_(std::move(write_queue)) {}

void CtrlHandler::run() {
    logger().info("CtrlHandler started");
    while (!shutdown_.load()) {
        try {
            if (auto command = ctrl_queue_.get(POLL_INTERVAL)) dispatch(*command);
        } catch (const ipc::CodecError& e) {
            logger().warning("Unknown command: {}", describe_error_chain(e));
        } catch (const std::exception& e) {
            // A broken control queue: keep the pace, never spin.
            logger().error("Control queue error: {}", describe_error_chain(e));
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
    }
    logger().info("CtrlHandler stopped");
}

void CtrlHandler::dispatch(const ipc::ControlRecord& command) {
    std::visit(Overloaded{[&](const ipc::CmdWriteMemory& cmd) {
                              logger().info("Command: write_memory core={} addr=0x{:08X} len={}", cmd.core_id,
                                            cmd.address, cmd.raw_bytes.size());
                              enqueue(cmd);
                          },
                          [&](const ipc::CmdResetTarget& cmd) {
                              logger().info("Command: reset_target core={}", cmd.core_id);
                              enqueue(cmd);
                          },
                          [&](const ipc::CmdShutdown&) {
                              logger().info("Command: shutdown");
                              stop_event_.set();
                              shutdown_.store(true);
                          }},
               command);
}

// Never waits for room: with the default capacity of 16, a 17th waiting operation pushes out the
// first, be it a write or a reset.
void CtrlHandler::enqueue(ipc::ControlRecord op) {
    if (write_queue_->size() >= write_queue_->capacity())
        logger().warning("Write queue full \u2014 dropping oldest pending operation");
    write_queue_->put_drop_oldest(std::move(op));
}

}  // namespace kelvara::acquisition
