#pragma once
// The read loop of the acquisition process (thread "AcqLoop"): drives the
// driver cycle by cycle and feeds each core's slot writer. A failure that
// ends reading is never silent: a lost probe, a full ring (the reader fell
// too far behind), an announcement that cannot be delivered or any other
// error of a cycle becomes one ProbeLost notice on every core's data queue.

#include "acquisition/drivers/base.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/threading/stop_event.h"

#include <map>
#include <string>
#include <vector>

namespace kelvara::acquisition {

// One configured core as the loop sees it.
struct LoopCore {
    int core_id = 0;
    ipc::ChunkWriter* writer = nullptr;
    ipc::DataQueue* data_queue = nullptr;
};

// Puts ProbeLost (probe id 0) with reason on every core's data queue without
// waiting; a put that fails is logged.
void post_probe_lost(const std::vector<LoopCore>& cores, const std::string& reason);

class ReadLoop {
public:
    // cores in configuration order.
    ReadLoop(drivers::HwDriver& driver, StopEvent& stop, std::vector<LoopCore> cores);

    // Runs until the stop flag is set or reading ends on a failure. An error
    // other than a lost probe, a full ring or an undeliverable announcement
    // is reported, then raised again for the thread's exception hook.
    void run();

private:
    // Pushes one core's reading into its slot writer. A driver that waits for
    // its reader waits here while the ring is full (until stopped); for any
    // other driver a full ring raises.
    void push(LoopCore& core, const drivers::CoreReading& reading);

    drivers::HwDriver& driver_;
    StopEvent& stop_;
    std::vector<LoopCore> cores_;
};

}  // namespace kelvara::acquisition
