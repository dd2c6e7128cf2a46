#pragma once
// A running Cortex-M target for tests without probe hardware: QEMU's
// mps2-an385 board runs the live fixture firmware with its RAM in a
// /dev/shm file, and a small JTAG debug-port simulator serves that RAM to
// OpenOCD over the remote_bitbang protocol. Every process is killed by its
// pid and the shared file removed when the target goes.

#include "acquisition/probe/openocd_backend.h"
#include "shared/ipc/child_process.h"
#include "shared/target/debug_adapter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::testing {

// Addresses of the firmware's watched block.
inline constexpr std::uint32_t LIVE_MAGIC = 0x21000000;
inline constexpr std::uint32_t LIVE_COUNTER = 0x21000004;
inline constexpr std::uint32_t LIVE_SINE = 0x21000008;
inline constexpr std::uint32_t LIVE_SETPOINT = 0x2100000C;
inline constexpr std::uint32_t LIVE_ECHO = 0x21000010;
inline constexpr std::uint32_t LIVE_MAGIC_VALUE = 0xC0FFEE42;

class LiveTarget {
public:
    // Why a live target cannot run here (a missing tool or firmware), or absent.
    static std::optional<std::string> unavailable_reason(const std::filesystem::path& firmware = default_firmware());
    // The live firmware the fixtures build.
    static std::filesystem::path default_firmware();

    // gdbstub: QEMU also serves gdb on gdb_port() (a connected debugger
    // pauses the guest until it detaches). core_registers: the simulator
    // uses that gdbstub to model the core's registers and to run code to a
    // breakpoint (it attaches on OpenOCD's first register transfer and
    // detaches when OpenOCD disconnects); implies gdbstub.
    explicit LiveTarget(const std::filesystem::path& firmware = default_firmware(), bool gdbstub = false,
                        bool core_registers = false);
    ~LiveTarget();
    LiveTarget(const LiveTarget&) = delete;
    LiveTarget& operator=(const LiveTarget&) = delete;

    // OpenOCD commands that reach the simulated debug port.
    acquisition::probe::OpenOcdConfig openocd_config() const { return openocd_config_for(simulator_port_); }
    static acquisition::probe::OpenOcdConfig openocd_config_for(std::uint16_t simulator_port);
    // The same configuration as a user would type it into a debug adapter:
    // the interface lines and the target lines.
    static std::string adapter_lines_for(std::uint16_t simulator_port);
    static std::string target_lines();
    // A debug adapter with those lines, named `name`, with the id `id`.
    DebugAdapter debug_adapter(const std::string& id, const std::string& name = "Simulated target") const;
    // The same adapter for a simulated debug port that is gone: nothing
    // listens on its port.
    static DebugAdapter unreachable_adapter(const std::string& id, const std::string& name);
    std::uint16_t simulator_port() const { return simulator_port_; }
    std::uint16_t gdb_port() const { return gdb_port_; }
    const std::filesystem::path& firmware() const { return firmware_; }
    // A word of the board's RAM read straight from the shared file.
    std::uint32_t ram_word(std::uint32_t address) const;
    // count bytes of the board's RAM in one read of the shared file (fewer
    // past its end).
    std::vector<std::uint8_t> ram_bytes(std::uint32_t address, std::size_t count) const;
    // Writes a word of the board's RAM straight into the shared file.
    void set_ram_word(std::uint32_t address, std::uint32_t value) const;
    // Ends the simulated debug port (a probe unplugged) and waits until it
    // has gone; the emulated board runs on.
    void kill_simulator();

private:
    std::filesystem::path firmware_;
    std::filesystem::path shm_;
    std::filesystem::path port_file_;
    ChildProcess qemu_;
    ChildProcess simulator_;
    std::uint16_t simulator_port_ = 0;
    std::uint16_t gdb_port_ = 0;
};

// The simulated target exactly as scripts/run starts it: bash runs
// scripts/simulated-target.sh's sim_start with the built simulator, a
// firmware and, when one is given, a device packs folder, and keeps QEMU and
// the simulator running until this object goes (sim_stop), or this process.
// The firmware must be one linked for the board's flash region (the
// examples); Kelvara reaches it through the adapter file sim_start wrote.
class ScriptedTarget {
public:
    // Why it cannot run here (a missing tool, script or firmware), or absent.
    static std::optional<std::string> unavailable_reason(const std::filesystem::path& firmware);

    // Starts it and waits until the firmware runs; throws std::runtime_error
    // with sim_start's own words when it does not start.
    explicit ScriptedTarget(const std::filesystem::path& firmware, const std::filesystem::path& device_packs = {});
    ~ScriptedTarget();
    ScriptedTarget(const ScriptedTarget&) = delete;
    ScriptedTarget& operator=(const ScriptedTarget&) = delete;

    // The adapter file sim_start wrote (scripts/run hands it to Kelvara with
    // --debug-adapter), and the adapter it describes.
    const std::filesystem::path& adapter_file() const { return adapter_file_; }
    DebugAdapter adapter() const;
    // The board's shared RAM as the emulator holds it (its shared-memory
    // file), read without the debug port: count bytes (fewer past its end).
    std::vector<std::uint8_t> ram_bytes(std::uint32_t address, std::size_t count) const;
    std::uint32_t ram_word(std::uint32_t address) const;

private:
    void stop();

    std::filesystem::path runtime_;
    ChildProcess shell_;
    std::filesystem::path adapter_file_;
    std::filesystem::path shm_;
};

std::uint16_t free_port();
// Waits until something accepts connections on the loopback port.
bool wait_for_port(std::uint16_t port, int timeout_ms);

}  // namespace kelvara::testing
