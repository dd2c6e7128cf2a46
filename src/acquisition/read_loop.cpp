#include "acquisition/read_loop.h"

#include "shared/log.h"

namespace kelvara::acquisition {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("acquisition.process");
    return log;
}

}  // namespace

ReadLoop::ReadLoop(drivers::HwDriver& driver, StopEvent& stop, std::vector<LoopCore> cores)
    : driver_(driver), stop_(stop), cores_(std::move(cores)) {}

void post_probe_lost(const std::vector<LoopCore>& cores, const std::string& reason) {
    for (const auto& core : cores) {
        if (core.data_queue == nullptr) continue;
        try {
            if (!core.data_queue->try_put(ipc::ProbeLost{0, core.core_id, reason}))
                logger().warning("Could not post ProbeLost: data queue of core {} is full", core.core_id);
        } catch (const std::exception& e) {
            logger().warning("Could not post ProbeLost: {}", e.what());
        }
    }
}

void ReadLoop::run() {
    logger().info("Acquisition loop running");
    while (!stop_.is_set()) {
        drivers::ReadResult result;
        try {
            result = driver_.read_chunk(stop_);
        } catch (const drivers::ProbeDisconnectedError& e) {
            logger().error("Probe disconnected during acquisition: {}", e.what());
            post_probe_lost(cores_, e.what());
            stop_.set();
            break;
        } catch (const std::exception& e) {
            post_probe_lost(cores_, std::string("Acquisition loop failed: ") + e.what());
            stop_.set();
            throw;
        }
        if (stop_.is_set()) break;
        try {
            for (auto& [core_id, reading] : result) {
                for (auto& core : cores_) {
                    if (core.core_id == core_id && core.writer != nullptr)
                        core.writer->push_sample(reading.timestamp, reading.words);
                }
            }
        } catch (const RingFullError& e) {
            logger().error("Acquisition stopped: {}", e.what());
            post_probe_lost(cores_, e.what());
            stop_.set();
            break;
        } catch (const ipc::QueueError& e) {
            logger().error("Acquisition stopped: {}", e.what());
            post_probe_lost(cores_, e.what());
            stop_.set();
            break;
        } catch (const std::exception& e) {
            post_probe_lost(cores_, std::string("Acquisition loop failed: ") + e.what());
            stop_.set();
            throw;
        }
    }
    logger().info("Acquisition loop stopped");
}

}  // namespace kelvara::acquisition
