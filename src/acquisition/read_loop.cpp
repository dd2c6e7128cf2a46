#include "acquisition/read_loop.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

namespace kelvara::acquisition {
namespace {

const log::Logger& read_loop_logger() {
    static const auto log = log::get_logger("acquisition.process");
    return log;
}

constexpr auto READER_WAIT = std::chrono::microseconds(200);

}  // namespace

ReadLoop::ReadLoop(drivers::HwDriver& driver, StopEvent& stop, std::vector<LoopCore> cores)
    : driver_(driver), stop_(stop), cores_(std::move(cores)) {}

void post_probe_lost(const std::vector<LoopCore>& cores, const std::string& reason) {
    for (const auto& core : cores) {
        if (core.data_queue == nullptr) continue;
        try {
            if (!core.data_queue->try_put(ipc::ProbeLost{0, core.core_id, reason}))
                read_loop_logger().warning("Could not post ProbeLost: data queue of core {} is full", core.core_id);
        } catch (const std::exception& e) {
            read_loop_logger().warning("Could not post ProbeLost: {}", describe_error_chain(e));
        }
    }
}

void ReadLoop::push(LoopCore& core, const drivers::CoreReading& reading) {
    if (!driver_.waits_for_reader()) {
        core.writer->push_sample(reading.timestamp, reading.words);
        return;
    }
    // A refused write keeps the batch: wait (sleeping, until the run stops)
    // for the reader to free a slot and write it; then take the row if the
    // refusal came before it was taken.
    for (;;) {
        const std::size_t before = core.writer->pending_rows();
        if (core.writer->try_push_sample(reading.timestamp, reading.words)) return;
        const bool taken = core.writer->pending_rows() != before;
        for (;;) {
            if (stop_.wait_for(READER_WAIT)) return;
            if (core.writer->try_write_pending()) break;
        }
        if (taken) return;
    }
}

void ReadLoop::run() {
    read_loop_logger().info("Acquisition loop running");
    // A loss is announced on every core's data queue and ends the loop.
    const auto lose = [this](const std::string& reason) {
        post_probe_lost(cores_, reason);
        stop_.set();
    };
    // Kept from cycle to cycle: a driver that fills it in place reads
    // without allocating.
    drivers::ReadResult result;
    while (!stop_.is_set()) {
        try {
            driver_.read_chunk_into(stop_, result);
        } catch (const drivers::ProbeDisconnectedError& e) {
            read_loop_logger().error("Probe disconnected during acquisition: {}", describe_error_chain(e));
            lose(e.what());
            break;
        } catch (const std::exception& e) {
            lose(std::string("Acquisition loop failed: ") + e.what());
            throw;
        }
        if (stop_.is_set()) break;
        try {
            for (auto& [core_id, reading] : result) {
                for (auto& core : cores_) {
                    if (core.core_id == core_id && core.writer != nullptr) push(core, reading);
                }
            }
        } catch (const ipc::RingFullError& e) {
            read_loop_logger().error("Acquisition stopped: {}", describe_error_chain(e));
            lose(e.what());
            break;
        } catch (const ipc::QueueError& e) {
            read_loop_logger().error("Acquisition stopped: {}", describe_error_chain(e));
            lose(e.what());
            break;
        } catch (const std::exception& e) {
            lose(std::string("Acquisition loop failed: ") + e.what());
            throw;
        }
    }
    read_loop_logger().info("Acquisition loop stopped");
}

}  // namespace kelvara::acquisition
