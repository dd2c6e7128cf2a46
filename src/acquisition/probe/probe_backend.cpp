/*
 * Supplies the fallback behaviour of a probe session and backend, plus the names of error and
 * probe kinds. Batched, single-word and breakpoint or watchpoint queries all funnel into the
 * virtual read_block32, so a session that implements that one read gets them working. Operations
 * with no generic fallback throw an Unsupported ProbeError, while some queries answer with an
 * empty or neutral value instead. Flash programming is assembled here from the session's sector
 * writer and the file's load segments.
 */
#include "acquisition/probe/probe_backend.h"

#include "acquisition/probe/sector_programmer.h"
#include "shared/target/elf_segments.h"

#include <fmt/format.h>

namespace kelvara::acquisition::probe {

std::string_view error_kind_name(ProbeErrorKind kind) {
    switch (kind) {
        case ProbeErrorKind::NotFound: return "ProbeNotFound";
        case ProbeErrorKind::Busy: return "ProbeBusy";
        case ProbeErrorKind::UnknownTarget: return "NoTargetSupport";
        case ProbeErrorKind::Connection: return "ConnectionFailed";
        case ProbeErrorKind::Transfer: return "TransferFault";
        case ProbeErrorKind::Timeout: return "TransferTimeout";
        case ProbeErrorKind::Erase: return "FlashEraseError";
        case ProbeErrorKind::Program: return "FlashProgramFailure";
        case ProbeErrorKind::Gone: return "ProbeGone";
        case ProbeErrorKind::Unsupported: return "Unsupported";
        case ProbeErrorKind::NoSuchCore: return "NoSuchCore";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a newly added kind.
    return "ProbeError";
}

std::string_view probe_kind_name(ProbeKind kind) {
    switch (kind) {
        case ProbeKind::CmsisDap: return "CMSIS-DAP";
        case ProbeKind::StLink: return "ST-LINK";
        case ProbeKind::JLink: return "J-Link";
        case ProbeKind::Simulated: return "simulated";
        case ProbeKind::Adapter: return "OpenOCD adapter";
        case ProbeKind::Other: return "other";
    }
    return "other";
}

namespace {
// Being noreturn lets the value-returning defaults below consist of this call alone, without a
// return statement.
[[noreturn]] void unsupported(std::string_view what) {
    throw ProbeError(ProbeErrorKind::Unsupported, fmt::format("{} is not supported by this probe", what));
}
}  // namespace

cortex_m::CoreType ProbeSession::core_type(int) const { return cortex_m::NamedCoreType{}; }
std::string ProbeSession::core_architecture(int) const { return {}; }

// Result i belongs to blocks[i]. A throw from one read discards the blocks already read.
std::vector<std::vector<std::uint32_t>> ProbeSession::read_blocks32(int core, const std::vector<BlockRequest>& blocks) {
    std::vector<std::vector<std::uint32_t>> out;
    out.reserve(blocks.size());
    for (const auto& b : blocks) out.push_back(read_block32(core, b.address, b.word_count));
    return out;
}

void ProbeSession::read_blocks32_into(int core, const std::vector<BlockRequest>& blocks,
                                      std::vector<std::vector<std::uint32_t>>& out) {
    // The read finishes before the assignment, so out keeps its old contents if it throws.
    out = read_blocks32(core, blocks);
}

std::uint32_t ProbeSession::read_word32(int core, std::uint32_t address) {
    const auto words = read_block32(core, address, 1);
    if (words.size() != 1) {
        throw ProbeError(ProbeErrorKind::Transfer, fmt::format("short read at 0x{:08X}", address));
    }
    return words.front();
}

std::vector<std::uint8_t> ProbeSession::read_bytes(int, std::uint32_t, std::uint32_t) { unsupported("byte-wise reading"); }
std::optional<double> ProbeSession::target_voltage() { unsupported("reading the target voltage"); }
std::string ProbeSession::firmware_version() { unsupported("reporting the firmware version"); }
std::string ProbeSession::wire_protocol() { unsupported("reporting the wire protocol"); }
std::vector<FlashRange> ProbeSession::flash_ranges() { return {}; }
std::string ProbeSession::core_state(int core) { return is_halted(core) ? "HALTED" : "RUNNING"; }
int ProbeSession::breakpoint_count(int core) {
    const std::uint32_t fp_ctrl = read_word32(core, 0xE0002000);
    // The comparator count is split over two fields: bits 4-7 hold its low four bits, bits 12-14
    // its upper three, which the shift by 8 lands at bits 4-6. A register value of 0x1060 gives 6
    // | 0x10 = 22.
    return static_cast<int>(((fp_ctrl >> 4) & 0xF) | ((fp_ctrl >> 8) & 0x70));
}
// The count sits in the top four bits; the unsigned shift brings in zeros, so 0x40000001 gives 4.
int ProbeSession::watchpoint_count(int core) { return static_cast<int>(read_word32(core, 0xE0001000) >> 28); }
void ProbeSession::walk_rom_table(int, std::vector<std::string>&) { unsupported("walking the ROM table"); }
void ProbeSession::program_file(const std::string& path, const std::string& erase_mode,
                                const std::function<void(double)>& progress) {
    // Asking for the writer first makes a session without flash support fail before the file is
    // read.
    auto writer = sector_writer();
    if (!writer) unsupported("programming flash");
    program_sectors(*this, *writer, read_load_segments(path), erase_mode, progress);
}

std::unique_ptr<SectorWriter> ProbeSession::sector_writer() { unsupported("programming flash"); }

void ProbeSession::check_core(int core) const {
    // The sign test comes first because core indexes are signed; with two cores, only 0 and 1
    // pass.
    if (core < 0 || core >= core_count()) {
        throw ProbeError(ProbeErrorKind::NoSuchCore, fmt::format("no core {} on this target", core));
    }
}

std::unique_ptr<ProbeLink> ProbeBackend::link_for(const ProbeDescriptor&) { return nullptr; }
std::vector<std::string> ProbeBackend::device_targets() { return {}; }
bool ProbeBackend::is_cortex_m_target(const std::string&) { return true; }
void ProbeBackend::set_debug_adapters(std::vector<DebugAdapter>) {}
std::optional<DebugAdapter> ProbeBackend::debug_adapter(const std::string&) { return std::nullopt; }

std::optional<ProbeDescriptor> select_probe(const std::vector<ProbeDescriptor>& probes,
                                            const std::optional<std::string>& unique_id) {
    for (const auto& p : probes) {
        // Only an absent id matches every probe; a present but empty string is still compared.
        // With duplicate ids the earlier entry wins, and the caller gets its own copy.
        if (!unique_id || p.unique_id == *unique_id) return p;
    }
    return std::nullopt;
}

}  // namespace kelvara::acquisition::probe
