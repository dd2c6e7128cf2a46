#pragma once
// The acquisition process: one per attached probe, started as this same
// executable with CHILD_ARGUMENT (child_entry.h) followed by the arguments
// below. It owns the probe for the whole run: the command loop runs on its
// main thread, the read loop on "AcqLoop", and at shutdown "DriverClose"
// releases the probe under a deadline, after which the process ends at once
// with status 0.

#include "acquisition/drivers/base.h"
#include "shared/ipc/ipc.h"
#include "shared/target/debug_adapter.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvara::acquisition {

inline constexpr double READ_THREAD_JOIN_S = 1.0;
// Exit status after a failed start (already reported as ProbeLost).
inline constexpr int START_FAILURE_STATUS = 1;
inline constexpr double DRIVER_CLOSE_JOIN_S = 1.5;

struct AcquisitionArgs {
    pid_t parent_pid = 0;                   // the process must end with it
    std::string ctrl_queue;                 // control queue name (UI to acquisition)
    std::string log_queue;                  // log queue name (acquisition to UI)
    std::map<int, std::string> shm_names;   // ring segment by core
    std::map<int, std::string> data_queues; // data queue name by core
    std::string source_id;
    ipc::CmdConfigure config;
    // The user-defined debug adapter the source names, for the probe layer
    // of the acquisition process (which has no settings of its own).
    std::optional<DebugAdapter> adapter;

    bool operator==(const AcquisitionArgs&) const = default;
};

// The arguments that follow CHILD_ARGUMENT on the command line, and back.
// Decoding throws ValueError on anything malformed.
std::vector<std::string> encode_process_arguments(const AcquisitionArgs& args);
AcquisitionArgs decode_process_arguments(std::span<const std::string> argv);

// Runs the acquisition process; never returns. A start that fails (a queue or
// segment that cannot be opened, an unknown source, a driver that does not
// open) is logged and reported as ProbeLost on the data queues before the
// process ends with status 1; a normal run ends with status 0.
[[noreturn]] void acquisition_process_main(const AcquisitionArgs& args);

// Builds the configured driver for a source (build_driver_and_parser).
using DriverBuilder =
    std::function<std::unique_ptr<drivers::HwDriver>(const std::string& source_id, const ipc::CmdConfigure& config)>;
// acquisition_process_main with another driver builder (tests).
[[noreturn]] void run_acquisition_process(const AcquisitionArgs& args, const DriverBuilder& build_driver);

}  // namespace kelvara::acquisition
