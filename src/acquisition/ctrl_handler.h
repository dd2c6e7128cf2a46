#pragma once
// The acquisition process's command loop, on its main thread: waits for the
// user interface's commands and only fills the mailbox and sets flags; it
// never touches the probe.

#include "acquisition/drivers/base.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/threading/stop_event.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace kelvara::acquisition {

class CtrlHandler {
public:
    static constexpr std::chrono::milliseconds POLL_INTERVAL{100};

    CtrlHandler(ipc::ControlQueue& ctrl_queue, StopEvent& stop_event,
                std::shared_ptr<drivers::OperationMailbox> write_queue);

    // Serves commands until CmdShutdown.
    void run();
    // Handles one command.
    void dispatch(const ipc::ControlRecord& command);
    bool shutdown_requested() const { return shutdown_.load(); }

private:
    void enqueue(ipc::ControlRecord op);

    ipc::ControlQueue& ctrl_queue_;
    StopEvent& stop_event_;
    std::shared_ptr<drivers::OperationMailbox> write_queue_;
    std::atomic<bool> shutdown_{false};
};

}  // namespace kelvara::acquisition
