/*
 * Turns the raw facts a probe read into a TargetInfo value and prints that value as a plain-text
 * report. from_facts does the decoding: it drops readings that cannot be real and looks the device
 * id up in a table built once from ROWS. The format_ and describe_ helpers then turn single values
 * into text, and as_text arranges them in sections. Missing facts travel through as empty
 * optionals or empty strings, and as_text uses that emptiness to decide which rows and sections to
 * leave out. The same ROWS table also supplies the bare addresses handed to the probe layer.
 */
#include "core/target/target_info.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/elf/info.h"
#include "shared/text/text_trim.h"

namespace kelvara::target {
namespace {

// The two read addresses that a group of device ids has in common. Rows refer to a Family instead
// of repeating the numbers, so correcting an address here corrects it for every row that uses it.
struct Family {
    std::uint32_t uid;
    std::uint32_t flash_size;
};

// Initialisers are positional, unique id first. In this family the flash size register lies below
// the unique id, unlike in the others, so numeric order does not tell which address is which.
constexpr Family F1{0x1FFFF7E8, 0x1FFFF7E0};
constexpr Family F2F4{0x1FFF7A10, 0x1FFF7A22};
constexpr Family F0F3{0x1FFFF7AC, 0x1FFFF7CC};
constexpr Family F7{0x1FF0F420, 0x1FF0F442};
// The H7 ids may not be readable at either id address (the debug unit's id
// register sits elsewhere on those parts); the entries are kept, unverified.
constexpr Family H7{0x1FF1E800, 0x1FF1E880};
constexpr Family L4G4G0{0x1FFF7590, 0x1FFF75E0};
constexpr Family L0{0x1FF80050, 0x1FF8007C};

// One line of the device table. The name is a view, so it must refer to text that lives as long as
// the program, as the string literals in ROWS do.
struct Row {
    std::uint32_t id;
    std::string_view name;
    Family family;
};

// Grouped by family for reading only; the map built from it is ordered by id. Each id must appear
// once, because emplace keeps the first entry for a key and would silently ignore a later one.
constexpr Row ROWS[] = {
    {0x410, "STM32F10x medium-density", F1},
    {0x412, "STM32F10x low-density", F1},
    {0x414, "STM32F10x high-density", F1},
    {0x418, "STM32F105/F107 connectivity line", F1},
    {0x420, "STM32F100 value line, medium-density", F1},
    {0x428, "STM32F100 value line, high-density", F1},
    {0x430, "STM32F10x XL-density", F1},
    {0x411, "STM32F2xx", F2F4},
    {0x413, "STM32F405/F407/F415/F417", F2F4},
    {0x419, "STM32F42x/F43x", F2F4},
    {0x421, "STM32F446", F2F4},
    {0x423, "STM32F401xB/xC", F2F4},
    {0x431, "STM32F411", F2F4},
    {0x433, "STM32F401xD/xE", F2F4},
    {0x434, "STM32F469/F479", F2F4},
    {0x441, "STM32F412", F2F4},
    {0x458, "STM32F410", F2F4},
    {0x463, "STM32F413/F423", F2F4},
    {0x422, "STM32F302xB/xC, F303xB/xC", F0F3},
    {0x432, "STM32F373/F378", F0F3},
    {0x438, "STM32F303x4/x6/x8, F334, F328", F0F3},
    {0x439, "STM32F301, F302x4/x6/x8", F0F3},
    {0x446, "STM32F302xE, F303xE", F0F3},
    {0x440, "STM32F030x8, F05x", F0F3},
    {0x442, "STM32F030xC, F09x", F0F3},
    {0x444, "STM32F03x", F0F3},
    {0x445, "STM32F04x, F070x6", F0F3},
    {0x448, "STM32F07x, F030xC", F0F3},
    {0x449, "STM32F74x/F75x", F7},
    {0x451, "STM32F76x/F77x", F7},
    {0x452, "STM32F72x/F73x", F7},
    {0x450, "STM32H742/H743/H750/H753", H7},
    {0x480, "STM32H7A3/H7B3", H7},
    {0x483, "STM32H72x/H73x", H7},
    {0x415, "STM32L47x/L48x", L4G4G0},
    {0x435, "STM32L43x/L44x", L4G4G0},
    {0x461, "STM32L496/L4A6", L4G4G0},
    {0x462, "STM32L45x/L46x", L4G4G0},
    {0x464, "STM32L41x/L42x", L4G4G0},
    {0x470, "STM32L4Rx/L4Sx", L4G4G0},
    {0x468, "STM32G431/G441", L4G4G0},
    {0x469, "STM32G47x/G48x", L4G4G0},
    {0x479, "STM32G491/G4A1", L4G4G0},
    {0x456, "STM32G05x/G06x", L4G4G0},
    {0x460, "STM32G07x/G08x", L4G4G0},
    {0x466, "STM32G03x/G04x", L4G4G0},
    {0x467, "STM32G0B1/G0C1", L4G4G0},
    {0x417, "STM32L05x/L06x", L0},
    {0x425, "STM32L03x/L04x", L0},
    {0x447, "STM32L07x/L08x", L0},
    {0x457, "STM32L01x/L02x", L0},
};

// Normal form for comparing core names: "Cortex-M4" and "cortex - m4" both become "cortex-m4".
// Hyphens and other punctuation stay significant.
std::string lower_no_blanks(const std::string& s) {
    std::string out;
    // The loop variable is unsigned because isspace and tolower have undefined behaviour for
    // negative char values other than EOF.
    for (const unsigned char c : s) {
        if (!std::isspace(c)) out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

// Collects the report line by line and joins the lines at the end, so sections can be added or
// skipped without tracking separators.
class Report {
public:
    void line(std::string text) { lines_.push_back(std::move(text)); }
    void row(const std::string& label, const std::string& value) {
        // The label and its colon are padded to 22 characters after a two-space indent, which
        // lines the values up. "Probe:" gets 16 spaces, while a label of 22 characters or more
        // would run into its value.
        lines_.push_back(fmt::format("  {:<22}{}", label + ":", value));
    }
    std::string text() const {
        std::string out;
        // The newline goes before each line except the first, so the text has no trailing newline.
        for (std::size_t i = 0; i < lines_.size(); ++i) out += (i ? "\n" : "") + lines_[i];
        return out;
    }

private:
    std::vector<std::string> lines_;
};

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// Initialising a function-local static is thread-safe, and the map is const afterwards.
const std::map<std::uint32_t, DeviceEntry>& stm32_devices() {
    static const auto table = [] {
        std::map<std::uint32_t, DeviceEntry> t;
        for (const Row& r : ROWS) t.emplace(r.id, DeviceEntry{r.name, r.family.uid, r.family.flash_size});
        return t;
    }();
    return table;
}

// Derived from stm32_devices() so that the ids and addresses the probe layer uses cannot drift
// from the names used when its facts are decoded.
DeviceTable device_address_table() {
    DeviceTable out;
    for (const auto& [id, e] : stm32_devices()) out.emplace(id, DeviceAddresses{e.uid_address, e.flash_size_address});
    return out;
}

std::vector<std::uint32_t> idcode_addresses() { return {std::begin(IDCODE_ADDRESSES), std::end(IDCODE_ADDRESSES)}; }

std::string ProbeDetails::name() const {
    if (!description.empty()) return description;
    if (!product_name.empty()) return product_name;
    return "SWD probe";
}

// Falls back from the decoded CPUID name to the architecture text. from_facts stores a CPUID only
// when it is valid, so an invalid word also ends up on the fallback.
std::string CoreDetails::name() const {
    if (cpuid && !cpuid->core_name.empty()) return cpuid->core_name;
    if (!architecture.empty()) return architecture;
    return "Unknown core";
}

// Empty without a CPUID; describe_core relies on that to leave out the separating space.
std::string CoreDetails::revision() const { return cpuid ? cpuid->revision_name() : std::string(); }

TargetInfo from_facts(const TargetFacts& facts, const std::string& source_id, std::optional<double> read_at) {
    TargetInfo info;
    info.source_id = source_id;
    // A caller-supplied time is kept as it is, which lets an earlier reading retain its own time.
    // Otherwise the system clock is converted to fractional seconds since the epoch, the unit
    // as_text passes to format_timestamp.
    info.read_at = read_at ? read_at
                           : std::optional<double>(std::chrono::duration<double>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    if (facts.probe) {
        const auto& p = *facts.probe;
        info.probe = ProbeDetails{p.unique_id, p.description, p.product_name, p.firmware, p.board, p.wire_protocol,
                                  p.voltage};
    }
    for (std::size_t i = 0; i < facts.cores.size(); ++i) {
        const auto& c = facts.cores[i];
        CoreDetails d;
        d.index = c.index;
        if (c.cpuid) {
            const auto id = cortex_m::decode_cpuid(*c.cpuid);
            // An invalid word is dropped here, so later code can treat a present cpuid as decoded
            // and need not check validity again.
            if (id.is_valid()) d.cpuid = id;
        }
        d.architecture = c.architecture;
        d.state = c.state;
        d.fpu = describe_fpu(c.mvfr0);
        // The number of MPU regions is in bits 8 to 15 of the MPU type register. A word of
        // 0x00000800 gives 8; a word of 0 gives 0, which the report shows as "none", unlike an
        // absent register, which gets no row.
        if (c.mpu_type) d.mpu_regions = static_cast<int>((*c.mpu_type >> 8) & 0xFF);
        d.breakpoints = c.breakpoints;
        d.watchpoints = c.watchpoints;
        info.cores.push_back(std::move(d));
    }
    if (facts.device) {
        const auto& f = *facts.device;
        DeviceDetails& d = info.device;
        d.idcode = f.idcode;
        d.dev_id = f.dev_id;
        d.rev_id = f.rev_id;
        if (f.dev_id) {
            const auto& table = stm32_devices();
            // An id outside the table leaves the name empty. DeviceDetails::known() then returns
            // false and the report says "not recognised" while still showing the id code.
            if (const auto it = table.find(*f.dev_id); it != table.end()) d.name = std::string(it->second.name);
        }
        // 0 and 0xFFFF are not taken as sizes, so the field stays absent and the report has no
        // flash row. A reading of 512 is kept and shown as "512 KB".
        if (f.flash_size_kb && *f.flash_size_kb != 0 && *f.flash_size_kb != 0xFFFF) d.flash_size_kb = f.flash_size_kb;
        d.unique_id = f.unique_id;
    }
    info.target_type = facts.target_type;
    info.components = facts.components;
    info.notes = facts.notes;
    return info;
}

// Bits 4 to 7 of MVFR0 describe single precision and bits 8 to 11 double precision; nonzero means
// supported. 0x10110021 has 2 and 0 there, giving "single-precision", and 0x10110221 has 2 and 2,
// giving both. An unread register gives an empty string, which is distinct from "none" for a
// register that reports no FPU.
std::string describe_fpu(std::optional<std::uint32_t> mvfr0) {
    if (!mvfr0) return {};
    const bool single = ((*mvfr0 >> 4) & 0xF) != 0;
    const bool dbl = ((*mvfr0 >> 8) & 0xF) != 0;
    if (single && dbl) return "single- and double-precision";
    if (single) return "single-precision";
    if (dbl) return "double-precision";
    return "none";
}

std::string describe_core(const CoreDetails& core) {
    const auto rev = core.revision();
    return rev.empty() ? core.name() : core.name() + " " + rev;
}

// True only when both names are known and differ. It returns false when either name is missing or
// the ELF name does not start with "cortex", so false also covers cases that cannot be compared.
// "Cortex-M4" against "Cortex-M7" gives true.
bool core_mismatch(const std::string& elf_core, const CoreDetails* core) {
    if (elf_core.empty() || !core || !core->cpuid || core->cpuid->core_name.empty()) return false;
    const auto elf = lower_no_blanks(elf_core);
    if (!elf.starts_with("cortex")) return false;
    return elf != lower_no_blanks(core->cpuid->core_name);
}

std::string format_voltage(std::optional<double> volts) {
    if (!volts) return "not reported";
    return fmt::format("{:.2f} V", *volts);
}

// The bracketed part lists only the fields that were read. With all three present the result looks
// like "0x10036413 (dev 0x413, rev 0x1003)"; without an id code the result is empty, whatever the
// other fields hold.
std::string format_idcode(const DeviceDetails& device) {
    if (!device.idcode) return {};
    std::vector<std::string> fields;
    if (device.dev_id) fields.push_back(fmt::format("dev 0x{:03X}", *device.dev_id));
    if (device.rev_id) fields.push_back(fmt::format("rev 0x{:04X}", *device.rev_id));
    std::string text = fmt::format("0x{:08X}", *device.idcode);
    if (!fields.empty()) text += " (" + fmt::format("{}", fmt::join(fields, ", ")) + ")";
    return text;
}

// Splits the digits into groups of eight from the left. The 24 digits of a 96-bit id give three
// groups; if the length is not a multiple of eight, the last group is shorter, since substr stops
// at the end.
std::string format_unique_id(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 8) {
        if (i) out += ' ';
        out += digits.substr(i, 8);
    }
    return out;
}

std::string format_timestamp(double seconds) { return elf::format_timestamp(seconds); }

// Sections come in a fixed order, each after the first preceded by a blank line. The probe section
// is always printed; the others appear only when they have content.
std::string TargetInfo::as_text(const std::string& elf_core) const {
    Report r;
    r.line("Target Information");
    r.line("");
    r.line("Probe");
    r.row("Probe", probe.name());
    if (!probe.unique_id.empty()) r.row("Serial", probe.unique_id);
    if (!probe.firmware.empty()) r.row("Firmware", probe.firmware);
    if (!probe.board.empty()) r.row("Board", probe.board);
    if (!probe.wire_protocol.empty()) r.row("Protocol", probe.wire_protocol);
    r.row("Target voltage", format_voltage(probe.target_voltage));
    if (!target_type.empty()) r.row("Connected as", target_type);
    if (read_at) r.row("Read at", format_timestamp(*read_at));
    // The section depends on the id code alone, so a flash size or unique id without an id code is
    // not shown.
    if (device.has_facts()) {
        r.line("");
        r.line("Device");
        r.row("Device", device.known() ? device.name : std::string("not recognised"));
        r.row("ID code", format_idcode(device));
        if (device.flash_size_kb) r.row("Flash size", fmt::format("{} KB", *device.flash_size_kb));
        if (!device.unique_id.empty()) r.row("Unique device ID", format_unique_id(device.unique_id));
    }
    for (const auto& c : cores) {
        r.line("");
        // With several cores the heading uses the index from the facts, which need not match the
        // position in the list. A single core gets no number.
        r.line(cores.size() > 1 ? fmt::format("Core {}", c.index) : std::string("Core"));
        r.row("Core", describe_core(c));
        if (c.cpuid) {
            r.row("CPUID", fmt::format("0x{:08X}", c.cpuid->word));
            r.row("Implementer", c.cpuid->implementer_name);
        }
        if (!c.architecture.empty()) r.row("Architecture", c.architecture);
        if (!c.state.empty()) r.row("State", ascii_lowered(c.state));
        if (!c.fpu.empty()) r.row("FPU", c.fpu);
        if (c.mpu_regions) r.row("MPU regions", *c.mpu_regions == 0 ? std::string("none") : std::to_string(*c.mpu_regions));
        if (c.breakpoints) r.row("Breakpoints", std::to_string(*c.breakpoints));
        if (c.watchpoints) r.row("Watchpoints", std::to_string(*c.watchpoints));
    }
    if (!components.empty()) {
        r.line("");
        r.line("Debug components");
        r.line("  " + fmt::format("{}", fmt::join(components, ", ")));
    }
    if (!elf_core.empty()) {
        r.line("");
        r.line("Loaded firmware");
        r.row("Built for", elf_core);
        // Only the first core is compared, as that is what core() returns; it returns null without
        // cores, which core_mismatch accepts.
        r.row("Matches target", core_mismatch(elf_core, core()) ? "no" : "yes");
    }
    if (!notes.empty()) {
        r.line("");
        r.line("Not read");
        for (const auto& n : notes) r.line("  " + n);
    }
    return r.text();
}

}  // namespace kelvara::target
