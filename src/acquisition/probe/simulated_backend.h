#pragma once
// An in-memory probe backend for tests: probes with sparse byte memory,
// a run state per core, and injectable faults (failing reads, writes,
// resets, link opens, enumeration; unknown target types; a vanished probe).

#include "acquisition/probe/probe_backend.h"
#include "acquisition/probe/sector_programmer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvara::acquisition::probe {

// The state behind one simulated probe; tests keep a pointer to it and
// change it while a session runs.
struct SimulatedProbeState {
    ProbeDescriptor descriptor;
    int cores = 1;
    cortex_m::CoreType core_type = std::uint32_t{0xC24};  // Cortex-M4
    std::string architecture = "ARMv7-M";
    std::set<std::string> known_targets{std::string(GENERIC_TARGET)};  // lower-case; matched without case
    std::optional<double> voltage;
    bool has_link = true;

    // Faults: a count is the number of the next calls that fail (-1: all).
    int fail_reads = 0;
    int fail_writes = 0;
    int fail_resets = 0;
    int fail_link_opens = 0;
    int fail_link_closes = 0;
    std::string fault_text = "transfer fault";
    // The kind of the read, write and reset faults (a time-out: Timeout).
    ProbeErrorKind fault_kind = ProbeErrorKind::Transfer;
    int fail_programs = 0;       // programming fails before it starts
    int fail_erases = 0;         // sector erases (FlashEraseError)
    int fail_sector_writes = 0;  // sector writes (FlashProgramFailure)
    std::optional<std::size_t> rom_table_fails_at;  // index of the entry whose read fails

    // Device facts: flash regions and sectors of a device target, ROM table
    // labels. Sector bytes never written read as erased (0xFF); a write
    // clears bits only, as flash does, so a write without an erase shows.
    std::vector<FlashRange> flash;
    std::vector<FlashSector> sectors;
    std::vector<std::string> components;
    std::vector<std::string> programmed;  // "path|erase mode" per programming

    // Observations.
    std::vector<bool> halted;  // per core
    int block_reads = 0;       // read_block32 transfers
    int batched_reads = 0;     // read_blocks32 calls
    int resets = 0;
    int resumes = 0;
    int erases = 0;         // sectors erased
    int sector_writes = 0;  // sector write calls
    int link_opens = 0;
    int sessions_opened = 0;
    int releases = 0;
    std::vector<std::string> opened_targets;

    std::uint8_t byte_at(std::uint32_t address) const;
    void set_word(std::uint32_t address, std::uint32_t value);
    std::uint32_t word_at(std::uint32_t address) const;
    std::map<std::uint32_t, std::uint8_t> memory;  // absent bytes read as 0
};

class SimulatedBackend : public ProbeBackend {
public:
    // Adds a probe; the returned state stays valid for the backend's life.
    std::shared_ptr<SimulatedProbeState> add_probe(ProbeDescriptor descriptor, int cores = 1);
    void remove_probe(const std::string& unique_id);
    // The next enumerations fail with this text (-1: all).
    void fail_enumeration(int count, std::string text = "usb enumeration failed");
    std::mutex& mutex() { return mutex_; }

    std::vector<ProbeDescriptor> list_probes() override;
    std::unique_ptr<ProbeLink> link_for(const ProbeDescriptor& probe) override;
    std::unique_ptr<ProbeSession> open_session(const SessionRequest& request) override;
    // The known targets of every probe but the generic one.
    std::vector<std::string> device_targets() override;

private:
    std::shared_ptr<SimulatedProbeState> find(const std::string& unique_id);

    std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatedProbeState>> probes_;
    int fail_enumerations_ = 0;
    std::string enumeration_text_;
};

}  // namespace kelvara::acquisition::probe
