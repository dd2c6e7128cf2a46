#pragma once
// One debug session through an OpenOCD child process: started with the
// session's configuration, driven over its TCL RPC port, and ended (killed if
// need be) with the session.

#include "acquisition/probe/core_control.h"
#include "acquisition/probe/openocd_args.h"
#include "acquisition/probe/probe_backend.h"
#include "acquisition/probe/sector_programmer.h"
#include "acquisition/probe/tcl_client.h"
#include "shared/ipc/child_process.h"
#include "shared/target/flash_algorithm.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::acquisition::probe {

class OpenOcdSession final : public ProbeSession, public CoreControl {
public:
    struct Launch {
        std::filesystem::path executable;
        std::vector<OpenOcdStep> steps;  // the configuration, in order, before init
        std::string target_type;
        ProbeDescriptor probe;
        int start_timeout_ms = 10000;
    };

    // Starts OpenOCD and waits until it has connected to the target.
    // Throws ProbeError (NotFound, Busy, Connection, Timeout) with OpenOCD's
    // own error lines when it does not come up.
    static std::unique_ptr<OpenOcdSession> start(const Launch& launch);
    ~OpenOcdSession() override;

    std::string target_type() const override { return target_type_; }
    // One core per OpenOCD target.
    int core_count() const override { return static_cast<int>(targets_.size()); }
    // The part number of the CPUID word read at start-up.
    cortex_m::CoreType core_type(int core) const override;
    std::string core_architecture(int core) const override;

    std::vector<std::uint32_t> read_block32(int core, std::uint32_t address, std::uint32_t word_count) override;
    // Every block in one round trip.
    std::vector<std::vector<std::uint32_t>> read_blocks32(int core, const std::vector<BlockRequest>& blocks) override;
    void read_blocks32_into(int core, const std::vector<BlockRequest>& blocks,
                            std::vector<std::vector<std::uint32_t>>& out) override;
    std::vector<std::uint8_t> read_bytes(int core, std::uint32_t address, std::uint32_t count) override;
    void write_bytes(int core, std::uint32_t address, const std::vector<std::uint8_t>& bytes) override;
    void reset(int core, ResetKind kind) override;
    bool is_halted(int core) override;
    void resume(int core) override;
    std::optional<double> target_voltage() override;
    std::string firmware_version() override;
    std::string wire_protocol() override;
    std::optional<ProbeDescriptor> probe() const override { return probe_; }
    // The flash banks OpenOCD's device configuration declares, or the
    // sectors of the device's own flash algorithm.
    std::vector<FlashRange> flash_ranges() override;
    // Sector erases and writes through OpenOCD's own flash drivers, or by
    // running the device's flash algorithm in target RAM.
    std::unique_ptr<SectorWriter> sector_writer() override;
    // The flash algorithm of a device OpenOCD has no flash driver for (from
    // its device pack): programming then runs it.
    void set_flash_algorithm(FlashAlgorithm algorithm) { algorithm_ = std::move(algorithm); }
    // The ROM table the core's access port names (its BASE register), else
    // the core's own table in the private peripheral bus.
    void walk_rom_table(int core, std::vector<std::string>& labels) override;
    void release() override;
    // Halting and the core's registers, through OpenOCD's own commands.
    void halt(int core) override;
    std::uint32_t read_core_register(int core, const std::string& name) override;
    void write_core_register(int core, const std::string& name, std::uint32_t value) override;

    // A TCL command run as it is (its result, or ProbeError).
    // The default time limit keeps a lost probe from stalling a read cycle
    // for long; resets and programming pass their own.
    std::string command(std::string_view script, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
        return std::string(command_in_place(script, timeout));
    }
    // As command, with the result left in the session: valid until its next command.
    std::string_view command_in_place(std::string_view script,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    pid_t pid() const { return process_.pid(); }
    // The session's own folder (OpenOCD's log, data files handed to it).
    const std::filesystem::path& folder() const { return dir_; }

private:
    OpenOcdSession() = default;
    void check_usable(int core) const;
    // The OpenOCD target of a core.
    const std::string& target_of(int core) const;
    std::string log_text() const;
    // A TCL command as it is, leaving OpenOCD's target polling as it stands.
    std::string_view run(std::string_view script, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // Maps a broken connection onto the process's fate. Called only while e
    // is being handled: it is rethrown as it is, or kept as the cause.
    [[noreturn]] void rethrow_with_cause(const ProbeError& e);

    mutable ChildProcess process_;
    TclClient tcl_;
    std::filesystem::path dir_;
    std::string target_type_;
    ProbeDescriptor probe_;
    std::vector<std::string> targets_;                   // by core index
    std::vector<std::optional<std::uint32_t>> cpuids_;  // read at start-up, by core
    bool released_ = false;
    // The script of the last block read, kept while the blocks stay the same
    // (a read cycle asks for the same blocks every time).
    int blocks_core_ = -1;
    std::vector<BlockRequest> script_blocks_;
    std::string blocks_script_;
    // OpenOCD's polling of the target is off while reads stream (see
    // read_blocks32_into); request_ holds a command with the switch in front.
    bool polling_paused_ = false;
    std::string request_;
    std::optional<FlashAlgorithm> algorithm_;
};

// OpenOCD's error lines in a log, classified: NotFound, Busy or Connection.
// An error OpenOCD reports from a configuration file (its line starts with
// the file and line number, or it comes from its script loader) is a
// configuration OpenOCD refused; the file and line are kept in the text.
ProbeError classify_openocd_failure(const std::string& log_text, const std::string& fallback);

// The script that reads every block from the target in one round trip: the
// blocks' word lists joined by '|'.
std::string read_blocks_script(std::string_view target, const std::vector<BlockRequest>& blocks);
// The target voltage an OpenOCD log reports ("Target voltage: 3.248"), read
// the same under every locale; absent without one or outside 0..100 V.
std::optional<double> parse_target_voltage(std::string_view log_text);
// The value of a "reg NAME" reply ("r0 (/32): 0x20000000"); throws Transfer.
std::uint32_t parse_register_reply(std::string_view text);

// Parses the word list of a read_memory reply; throws Transfer unless it
// holds exactly count numbers.
std::vector<std::uint32_t> parse_word_list(std::string_view text, std::size_t count);
// As parse_word_list, into out (replacing what it held).
void parse_word_list(std::string_view text, std::size_t count, std::vector<std::uint32_t>& out);

// The sectors of a "flash info" reply: the bank's base from its header line,
// each sector's offset and size from its own line.
std::vector<FlashSector> parse_flash_info(std::string_view text);

// The flash regions of a "flash list" reply (a list of key-value lists with
// base and size).
std::vector<FlashRange> parse_flash_list(std::string_view text);

}  // namespace kelvara::acquisition::probe
