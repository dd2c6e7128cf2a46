#pragma once
// The memory access port's view of the simulated Cortex-M3: the board's RAM,
// shared with the emulator through a file, plus the few System Control Space
// registers a debugger touches, the core's ROM table and its components'
// identification blocks. Halt, resume and reset go to the emulator over QMP;
// any other address below the private peripheral bus (the board's code
// memory) is read with QMP's xp.
//
// With a gdbstub the core's registers are modelled too: on the first
// register transfer while the core is halted the target attaches to the
// emulator's gdbstub and from then on reads and writes registers with it and
// halts and resumes through it. A resume after register writes whose return
// address holds a BKPT instruction stops there, as a core with halting debug
// enabled does. When the debugger disconnects the target detaches (the guest
// runs on), so another debugger can attach.
//
// The board's firmware can be programmed into the shared RAM before the core
// first runs (boot_image): the emulator then holds no copy of it, so a
// reset starts whatever was programmed there last, as a reset of a real part
// starts what its flash holds. (What the emulator loads itself, with
// -kernel, it loads again at every reset.)
//
// The part identifies itself as an STM32F103 (a Cortex-M3, as the emulated
// core is) would: a device id word at 0xE0042000, its flash size in KB at
// 0x1FFFF7E0 and a 96-bit unique id at 0x1FFFF7E8, so target identification
// runs end to end.
#include "target_sim/gdb_stub_link.h"
#include "target_sim/qmp_link.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace kelvara::target_sim {

// Where the shared RAM file sits in the address space.
inline constexpr std::uint32_t RAM_BASE = 0x21000000;

class Target {
public:
    // Maps the RAM file; throws std::runtime_error when it cannot.
    Target(const char* ram_path, QmpLink& qmp, GdbStubLink& gdb);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    std::uint32_t read32(std::uint32_t address);
    // size bytes (1, 2 or 4) at address, in the low bits.
    std::uint32_t read(std::uint32_t address, std::uint32_t size);
    void write(std::uint32_t address, std::uint32_t value, std::uint32_t size);

    // The debugger has gone: leave the gdbstub (the guest runs on).
    void detach();

    // Writes the load segments of the ELF file at elf_path into the shared
    // RAM, then resets the emulated board and lets it run (the emulator
    // waits, paused, until then). Throws std::runtime_error for a file that
    // cannot be read or a segment outside the shared RAM.
    void boot_image(const std::string& elf_path);

private:
    void halt_core();
    void resume_core();
    void clear_breakpoint();
    void write_dhcsr(std::uint32_t value);
    void request_reset();
    // Whether a stop reply has arrived (the guest halted on its own).
    bool poll_stop() { return wait_stop(0); }
    bool wait_stop(int timeout_ms);
    std::uint32_t read_core(int number);
    // DCRSR: moves a register into DCRDR, or DCRDR into the register.
    void transfer_register(std::uint32_t selector, bool write);
    std::uint32_t reg(std::uint32_t address) const;
    std::optional<std::uint32_t> code_word(std::uint32_t address);

    QmpLink& qmp_;
    GdbStubLink& gdb_;
    std::uint32_t dcrdr_ = 0;
    bool registers_written_ = false;
    std::optional<std::uint32_t> breakpoint_;
    std::unordered_map<std::uint32_t, std::uint32_t> core_extra_;  // PSP, CONTROL and the like
    volatile std::uint8_t* ram_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t ram_end_ = 0;
    bool halted_ = false;
    bool reset_seen_ = false;
    std::unordered_map<std::uint32_t, std::uint32_t> regs_;
    std::uint32_t demcr_ = 0;
    std::uint32_t dhcsr_ctrl_ = 0;
    std::unordered_map<std::uint32_t, XpBlock> xp_cache_;
};

}  // namespace kelvara::target_sim
