#pragma once
// Target information decoded from the probe layer's raw facts: the probe, the
// cores (CPUID, FPU, MPU, debug resources), the vendor device id with its
// flash size and unique id, and the plain-text report. Also the table of
// STM32 device ids the probe layer is handed as bare addresses.

#include "shared/target/cortex_m.h"
#include "shared/target/target_facts.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::target {

// Addresses that may hold a vendor device id word, tried in this order.
inline constexpr std::uint32_t IDCODE_ADDRESSES[] = {0xE0042000, 0x40015800};

struct DeviceEntry {
    std::string_view name;
    std::uint32_t uid_address = 0;         // the 96-bit unique id
    std::uint32_t flash_size_address = 0;  // the 16-bit flash size in KB
};

// STM32 device ids (12 bits) to their entries.
const std::map<std::uint32_t, DeviceEntry>& stm32_devices();
// The table as the probe layer takes it: addresses only, no names.
DeviceTable device_address_table();
std::vector<std::uint32_t> idcode_addresses();

struct ProbeDetails {
    std::string unique_id, description, product_name, firmware, board, wire_protocol;
    std::optional<double> target_voltage;

    // The description, else the product name, else "SWD probe".
    std::string name() const;
};

struct CoreDetails {
    int index = 0;
    std::optional<cortex_m::CpuId> cpuid;
    std::string architecture;
    std::string state;
    std::string fpu;  // empty when MVFR0 was not read
    std::optional<int> mpu_regions;
    std::optional<int> breakpoints, watchpoints;

    std::string name() const;
    std::string revision() const;
};

struct DeviceDetails {
    std::optional<std::uint32_t> idcode, dev_id, rev_id;
    std::string name;  // empty when the id is not in the table
    std::optional<std::uint32_t> flash_size_kb;
    std::string unique_id;

    bool known() const { return !name.empty(); }
    bool has_facts() const { return idcode.has_value(); }
};

struct TargetInfo {
    std::string source_id;
    std::optional<double> read_at;  // wall-clock seconds
    ProbeDetails probe;
    std::vector<CoreDetails> cores;
    DeviceDetails device;
    std::string target_type;
    std::vector<std::string> components;
    std::vector<std::string> notes;

    const CoreDetails* core() const { return cores.empty() ? nullptr : &cores.front(); }
    // The report; `elf_core` is the core the loaded ELF was built for (empty: unknown).
    std::string as_text(const std::string& elf_core = {}) const;
};

// Decodes the facts; never fails on missing ones. `read_at` absent: now.
TargetInfo from_facts(const TargetFacts& facts, const std::string& source_id,
                      std::optional<double> read_at = std::nullopt);

std::string describe_fpu(std::optional<std::uint32_t> mvfr0);
std::string describe_core(const CoreDetails& core);
bool core_mismatch(const std::string& elf_core, const CoreDetails* core);
std::string format_voltage(std::optional<double> volts);
std::string format_idcode(const DeviceDetails& device);
std::string format_unique_id(const std::string& digits);
std::string format_timestamp(double seconds);

}  // namespace kelvara::target
