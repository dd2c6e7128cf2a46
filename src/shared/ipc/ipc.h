#pragma once
// Plain value records exchanged between the user-interface process and an
// acquisition process: the start-up configuration, the control commands and
// the notices sent back on a core's data queue.

#include "shared/ipc/log_entry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelvara::ipc {

// Acquisition configuration of one target core. Each address names one
// 32-bit word that becomes one column of a ring row.
struct CoreConfig {
    int core_id = 0;
    std::vector<std::uint32_t> addresses;
    int n_samples = 50;  // largest number of rows one ring slot holds

    std::size_t n_channels() const { return addresses.size(); }
    // One 8-byte timestamp, then one 4-byte raw word per address.
    std::size_t row_size() const { return 8 + 4 * n_channels(); }
    // The 8-byte slot header, then room for n_samples full rows.
    std::size_t slot_size() const {
        return 8 + static_cast<std::size_t>(n_samples < 0 ? 0 : n_samples) * row_size();
    }

    bool operator==(const CoreConfig&) const = default;
};

// Whole configuration of one acquisition process; handed over at start-up.
struct CmdConfigure {
    int sample_rate = 200;  // read cycles per second
    std::vector<CoreConfig> cores;
    bool throttle = true;

    bool operator==(const CmdConfigure&) const = default;
};

struct CmdShutdown {
    bool operator==(const CmdShutdown&) const = default;
};

struct CmdWriteMemory {
    int core_id = 0;
    std::uint32_t address = 0;
    std::string raw_bytes;  // written byte by byte from address upward
    // Empty: every bit of raw_bytes is written. Otherwise one byte per byte
    // of raw_bytes: its set bits are written, its clear bits keep what the
    // target holds when the write is applied (a bit field in its storage).
    std::string mask = {};

    bool operator==(const CmdWriteMemory&) const = default;
};

struct CmdResetTarget {
    int core_id = 0;

    bool operator==(const CmdResetTarget&) const = default;
};

// One ring slot was filled.
struct ChunkReady {
    std::int64_t offset = 0;  // byte offset of the slot in the segment
    std::int64_t length = 0;  // bytes written into the slot
    double timestamp = 0.0;   // first row's timestamp
    int core_id = 0;
    int probe_id = 0;

    bool operator==(const ChunkReady&) const = default;
};

// The acquisition process has opened its source (connected to the probe and
// the target); the first notice on every data queue of a start that worked.
// A start that did not is answered by ProbeLost instead.
struct ProbeOpened {
    int probe_id = 0;
    int core_id = 0;

    bool operator==(const ProbeOpened&) const = default;
};

// The driver gave up reading the probe.
struct ProbeLost {
    int probe_id = 0;
    int core_id = 0;
    std::string reason;

    bool operator==(const ProbeLost&) const = default;
};

// Answer to one reset request.
struct TargetReset {
    int probe_id = 0;
    int core_id = 0;
    bool ok = false;
    std::string error;

    bool operator==(const TargetReset&) const = default;
};

// Every record that can travel on a queue or as a start-up argument.
using Record = std::variant<CmdConfigure, CmdShutdown, CmdWriteMemory, CmdResetTarget, ChunkReady,
                            ProbeLost, TargetReset, LogEntry, ProbeOpened>;

// Records of the control queue (UI to acquisition).
using ControlRecord = std::variant<CmdShutdown, CmdWriteMemory, CmdResetTarget>;
// Records of a core's data queue (acquisition to UI).
using DataRecord = std::variant<ChunkReady, ProbeLost, TargetReset, ProbeOpened>;

}  // namespace kelvara::ipc
