#pragma once
// What the probe layer reads about a probe and its target, as raw facts: no
// part names, no decoding. A fact that could not be read is absent (or empty
// text), never zero. The user-interface side decodes them into its report.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {

struct ProbeFacts {
    std::string unique_id, description, product_name, firmware, board, wire_protocol;
    std::optional<double> voltage;
};

struct CoreFacts {
    int index = 0;
    std::optional<std::uint32_t> cpuid, mvfr0, mpu_type;
    std::string architecture;
    std::string state;  // empty when it could not be read
    std::optional<int> breakpoints, watchpoints;
};

struct DeviceFacts {
    std::optional<std::uint32_t> idcode, dev_id, rev_id, flash_size_kb;
    std::string unique_id;  // 24 upper-case hexadecimal digits, or empty
};

struct TargetFacts {
    std::optional<ProbeFacts> probe;  // absent when the session has no probe object
    std::string target_type;          // lower-cased
    std::vector<CoreFacts> cores;
    std::vector<std::string> components;
    std::optional<DeviceFacts> device;  // absent when the target has no core
    std::vector<std::string> notes;
};

// Where a device keeps its 96-bit unique id and its flash size (0: none).
struct DeviceAddresses {
    std::uint32_t uid = 0;
    std::uint32_t flash_size = 0;
};
using DeviceTable = std::map<std::uint32_t, DeviceAddresses>;  // by 12-bit device id

}  // namespace kelvara
