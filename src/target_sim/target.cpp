/*
 * Models the memory map a debugger sees: RAM accesses go straight to the shared file,
 * identification words come from tables, other addresses below 0xE0000000 are read through the
 * monitor in cached blocks, and the core's debug registers are emulated. Writes to those registers
 * drive the emulator, through the gdbstub once it is attached and through the monitor before that.
 * halted_ is the shared record of the core's state, so each path that stops or starts the guest
 * has to update it. Register transfers need a halted core, and the first one attaches the stub.
 */
#include "target_sim/target.h"

#include "shared/target/elf_segments.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::target_sim {
namespace {

constexpr std::uint32_t CPUID = 0x412FC231;  // Cortex-M3 r2p1

// The core's ROM table in the private peripheral bus and the components it
// lists (ITM, DWT, FPB, SCS of a Cortex-M3), with their identification blocks.
constexpr std::uint32_t ROM_TABLE = 0xE00FF000;

// One row per debug component; id_register spreads part and component_class over the
// identification words of the 4 KB block.
struct Component {
    std::uint32_t block;
    std::uint32_t component_class;
    std::uint32_t part;
};
constexpr std::array<Component, 5> COMPONENTS{{
    {ROM_TABLE, 0x1, 0x4C3},
    {0xE000E000, 0xE, 0x000},
    {0xE0001000, 0xE, 0x002},
    {0xE0002000, 0xE, 0x003},
    {0xE0000000, 0xE, 0x001},
}};
// An entry is the component's offset from the table, modulo 2^32, with the low bits marking it
// present: 0xE000E000 - 0xE00FF000 gives 0xFFF0F000, stored as 0xFFF0F003. The zero closing
// ROM_ENTRIES ends the list.
constexpr std::uint32_t rom_entry(std::uint32_t address) { return ((address - ROM_TABLE) & 0xFFFFF000u) | 0x3u; }
constexpr std::array<std::uint32_t, 5> ROM_ENTRIES{rom_entry(0xE000E000), rom_entry(0xE0001000),
                                                    rom_entry(0xE0002000), rom_entry(0xE0000000), 0};

// Identification words of a Cortex-M3 part, an STM32F103 high-density
// (device id 0x414, revision 0x1003; 512 KB of flash; unique id).
struct DeviceWord {
    std::uint32_t address;
    std::uint32_t value;
};
constexpr std::array<DeviceWord, 5> DEVICE_WORDS{{
    {0xE0042000, 0x10036414},
    {0x1FFFF7E0, 0xFFFF0200},
    {0x1FFFF7E8, 0x00330042},
    {0x1FFFF7EC, 0x3232510A},
    {0x1FFFF7F0, 0x33383838},
}};

// System Control Space registers.
constexpr std::uint32_t DHCSR = 0xE000EDF0, DCRSR = 0xE000EDF4, DCRDR = 0xE000EDF8, DEMCR = 0xE000EDFC;
constexpr std::uint32_t AIRCR = 0xE000ED0C, CPUID_REG = 0xE000ED00, FP_CTRL = 0xE0002000, DWT_CTRL = 0xE0001000;

// A word of a component's identification block (0xFD0-0xFFC), or none.
std::optional<std::uint32_t> id_register(std::uint32_t address) {
    const std::uint32_t block = address & 0xFFFFF000u;
    const std::uint32_t offset = address & 0xFFFu;
    if (offset < 0xFD0) return std::nullopt;
    for (const auto& c : COMPONENTS) {
        if (c.block != block) continue;
        switch (offset) {
            case 0xFD0: return 0x04;
            case 0xFE0: return c.part & 0xFF;
            // The part number is split over two words: 0x4C3 gives 0xC3 at 0xFE0 and 0xB4 here.
            case 0xFE4: return 0xB0 | (c.part >> 8);
            case 0xFE8: return 0x0B;
            case 0xFF0: return 0x0D;
            case 0xFF4: return c.component_class << 4;
            case 0xFF8: return 0x05;
            case 0xFFC: return 0xB1;
            // Other offsets of a known block read as zero here and so never reach the register
            // store.
            default: return 0;
        }
    }
    return std::nullopt;
}

// The gdb number of a core register selector, or none for those kept here.
std::optional<int> gdb_register(std::uint32_t selector) {
    if (selector <= 15) return static_cast<int>(selector);
    if (selector == 16) return 25;  // xPSR
    if (selector == 17) return 13;  // MSP: the stack in use in thread mode here
    // Such selectors are kept in core_extra_ and read back what was last written.
    return std::nullopt;
}

}  // namespace

Target::Target(const char* ram_path, QmpLink& qmp, GdbStubLink& gdb) : qmp_(qmp), gdb_(gdb) {
    const int fd = ::open(ram_path, O_RDWR | O_CLOEXEC);
    struct stat st {};
    // Only a regular, non-empty file passes, since its size becomes the length of the mapping.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(std::string("cannot open the RAM file ") + ram_path);
    }
    size_ = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) throw std::runtime_error(std::string("cannot map the RAM file ") + ram_path);
    ram_ = static_cast<volatile std::uint8_t*>(map);
    // One past the last RAM address, held in 64 bits so that range checks near the top of the
    // address space cannot wrap.
    ram_end_ = std::uint64_t{RAM_BASE} + size_;
}

Target::~Target() { ::munmap(const_cast<std::uint8_t*>(ram_), size_); }

std::uint32_t Target::read32(std::uint32_t address) {
    address &= 0xFFFFFFFCu;
    if (address >= RAM_BASE && std::uint64_t{address} + 4 <= ram_end_) {
        const volatile std::uint8_t* p = ram_ + (address - RAM_BASE);
        // Assembles the bytes little-endian whatever the host's order. The top byte is made
        // unsigned first, because shifting it as an int could reach the sign bit.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    if (address == CPUID_REG) return CPUID;
    // Looked up before the monitor is asked, since some of these addresses lie below 0xE0000000
    // and would otherwise be read from the emulated board.
    for (const auto& d : DEVICE_WORDS) {
        if (d.address == address) return d.value;
    }
    if (address < 0xE0000000u) {
        // Without a monitor, or when the dump was unusable, the lookup falls through to the stored
        // registers, which give 0 if never written.
        if (const auto word = code_word(address)) return *word;
    }
    if (address >= ROM_TABLE && address < ROM_TABLE + 4 * ROM_ENTRIES.size()) {
        return ROM_ENTRIES[(address - ROM_TABLE) / 4];
    }
    if (const auto ident = id_register(address)) return *ident;
    switch (address) {
        case DHCSR: {
            // A guest that hits a breakpoint stops unasked, so a debugger's polling of DHCSR is
            // what brings halted_ up to date.
            if (gdb_.attached() && !halted_) poll_stop();
            std::uint32_t v = dhcsr_ctrl_ | (1u << 16);  // S_REGRDY
            v |= halted_ ? (1u << 17) : (1u << 24);     // S_HALT or S_RETIRE_ST
            if (reset_seen_) {
                v |= 1u << 25;  // S_RESET_ST, cleared by the read
                reset_seen_ = false;
            }
            return v;
        }
        case DEMCR: return demcr_;
        case AIRCR: return 0xFA050000;
        case FP_CTRL: return 0x260 | (reg(address) & 1);  // 6 code, 2 literal comparators
        case DWT_CTRL: return 0x40000000;                 // 4 comparators
        case DCRDR:
            if (gdb_.enabled()) return dcrdr_;
            // With no stub, the selector last stored for DCRSR decides the answer, and registers
            // other than xPSR read as 0.
            return (reg(DCRSR) & 0x7F) == 16 ? 0x01000000 : 0;  // xPSR: Thumb
        default: return reg(address);
    }
}

std::uint32_t Target::read(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t word = read32(address);
    if (size == 4) return word;
    const std::uint32_t lane = (address & 3) * 8;
    // A byte read at 0x21000002 from the word 0x44332211 shifts by 16 and yields 0x33.
    return (word >> lane) & ((1u << (8 * size)) - 1);
}

void Target::write(std::uint32_t address, std::uint32_t value, std::uint32_t size) {
    // Any write may change code or, through DHCSR and AIRCR, let the core run, so cached blocks
    // are dropped even for register writes.
    xp_cache_.clear();
    if (address >= RAM_BASE && std::uint64_t{address} + size <= ram_end_) {
        volatile std::uint8_t* p = ram_ + (address - RAM_BASE);
        for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
        return;
    }
    address &= 0xFFFFFFFCu;
    switch (address) {
        case DHCSR: write_dhcsr(value); return;
        case DEMCR: demcr_ = value; return;
        case AIRCR:  // SYSRESETREQ or VECTRESET
            if ((value >> 16) == 0x05FA && (value & 0x5) != 0) request_reset();
            return;
        case DCRDR:
            // Without a stub the value goes to the plain register store below, where read32 looks
            // for the selector.
            if (!gdb_.enabled()) break;
            dcrdr_ = value;
            return;
        case DCRSR:  // a core register transfer
            if (!gdb_.enabled()) break;
            regs_[address] = value;
            transfer_register(value & 0x7F, (value & (1u << 16)) != 0);
            return;
        default: break;
    }
    regs_[address] = value;
}

void Target::write_dhcsr(std::uint32_t value) {
    if ((value >> 16) != 0xA05F) return;  // writes without the key are ignored
    const bool halt = (value & 2) != 0;
    dhcsr_ctrl_ = value & 0xF;
    // Only a change of state reaches the emulator; repeating a halt request while halted just
    // updates the control bits.
    if (halt && !halted_) {
        halt_core();
    } else if (!halt && halted_) {
        resume_core();
    }
}

void Target::request_reset() {
    // VC_CORERESET: stop at the reset vector, before the core runs an
    // instruction. The emulator is stopped first: a reset of a stopped
    // emulator leaves it stopped (resetting a running one and stopping it
    // after lets the firmware run its start-up, and turn on its interrupts,
    // in between).
    const bool catch_reset = (demcr_ & 1) != 0;
    if (catch_reset && !halted_) halt_core();
    qmp_.command("system_reset");
    reset_seen_ = true;
    // The reset discards the registers the debugger had set, so the next resume need not look for
    // a BKPT at the return address.
    registers_written_ = false;
    if (catch_reset) return;
    if (gdb_.attached()) {
        // An attached stub controls execution, so the guest has to be continued through it and not
        // by the monitor.
        if (halted_) resume_core();
    } else {
        halted_ = false;
        qmp_.command("cont");
    }
}

void Target::detach() {
    if (!gdb_.attached()) return;
    try {
        // The stub handles commands while the guest is stopped, so a running one is halted before
        // the breakpoint is removed. The "D" that follows sets the guest running again, which is
        // why halted_ ends up false.
        if (!halted_) halt_core();
        clear_breakpoint();
        gdb_.transact("D");
    } catch (const std::runtime_error& e) {
        // A failure is reported and not thrown: the link may already be lost, and it still has to
        // be closed below so that a later transfer can attach afresh.
        std::fprintf(stderr, "kelvara_target_sim: detaching from the gdbstub: %s\n", e.what());
    }
    gdb_.close();
    halted_ = false;
}

void Target::boot_image(const std::string& elf_path) {
    std::vector<LoadSegment> segments;
    try {
        segments = read_load_segments(elf_path);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot load the firmware image " + elf_path + ": " + e.what());
    }
    if (segments.empty()) throw std::runtime_error("the firmware image " + elf_path + " has nothing to load");
    // Every segment is checked before the first byte is copied, so a rejected image leaves the RAM
    // as it was.
    for (const auto& segment : segments) {
        if (segment.physical_address < RAM_BASE || segment.physical_address + segment.data.size() > ram_end_) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "a segment of the firmware image (0x%08llx, %zu bytes) lies outside the board's shared RAM "
                          "(0x%08x-0x%08llx)",
                          static_cast<unsigned long long>(segment.physical_address), segment.data.size(), RAM_BASE,
                          static_cast<unsigned long long>(ram_end_ - 1));
            throw std::runtime_error(text);
        }
    }
    for (const auto& segment : segments) {
        volatile std::uint8_t* p = ram_ + (segment.physical_address - RAM_BASE);
        for (std::size_t i = 0; i < segment.data.size(); ++i) p[i] = segment.data[i];
    }
    xp_cache_.clear();
    // The core fetches its stack pointer and reset vector at the reset.
    qmp_.command("system_reset");
    // A reset leaves a paused emulator paused, so the board needs this to start.
    qmp_.command("cont");
    halted_ = false;
}

void Target::halt_core() {
    if (gdb_.attached()) {
        // A stop that has already arrived answers the interrupt too.
        if (!poll_stop()) {
            gdb_.interrupt();
            if (!wait_stop(5000)) throw std::runtime_error("the gdbstub did not stop the guest");
        }
    } else {
        qmp_.command("stop");
    }
    // Reached only once the stop is confirmed or the monitor has answered; a timeout throws and
    // leaves the state as running.
    halted_ = true;
}

void Target::resume_core() {
    if (gdb_.attached()) {
        // The breakpoint belongs to the previous run; it is removed before a new return address
        // may claim the single slot.
        clear_breakpoint();
        if (registers_written_) {
            // A return address at a BKPT instruction: stop before it runs.
            const auto lr = read_core(14);
            // Bit 0 of a return address marks Thumb state and is not part of the location:
            // 0x21000101 means the instruction at 0x21000100.
            const std::uint32_t at = lr & ~1u;
            char query[32];
            std::snprintf(query, sizeof query, "m%x,2", at);
            const auto half = from_hex_le(gdb_.transact(query), 2);
            // BKPT is 0xBE in the high byte with a free immediate in the low one, so 0xBE00 to
            // 0xBEFF all match.
            if (half && (*half & 0xFF00u) == 0xBE00u) {
                char set[32];
                std::snprintf(set, sizeof set, "Z0,%x,2", at);
                // Recorded only when the stub accepted it, so clear_breakpoint never removes one
                // that was not set.
                if (gdb_.transact(set) == "OK") breakpoint_ = at;
            }
        }
        registers_written_ = false;
        // Sent without waiting: the stub answers "c" only when the guest next stops, and that
        // packet is picked up by a later poll or halt.
        gdb_.send_packet("c");
    } else {
        qmp_.command("cont");
    }
    halted_ = false;
}

void Target::clear_breakpoint() {
    if (!breakpoint_) return;
    char clear[32];
    std::snprintf(clear, sizeof clear, "z0,%x,2", *breakpoint_);
    gdb_.transact(clear);
    breakpoint_.reset();
}

bool Target::wait_stop(int timeout_ms) {
    for (;;) {
        // The timeout covers each packet, not the whole wait; packets that report neither a stop
        // nor an exit are skipped and start it again.
        const auto packet = gdb_.next_packet(timeout_ms);
        if (!packet) return false;
        if (!packet->empty() && ((*packet)[0] == 'T' || (*packet)[0] == 'S')) {
            halted_ = true;
            return true;
        }
        if (!packet->empty() && ((*packet)[0] == 'W' || (*packet)[0] == 'X')) {
            throw std::runtime_error("the guest has exited");
        }
    }
}

std::uint32_t Target::read_core(int number) {
    char query[16];
    std::snprintf(query, sizeof query, "p%x", number);
    // The stub sends register bytes in target order, so 0x21000800 arrives as "00080021".
    const auto value = from_hex_le(gdb_.transact(query), 4);
    if (!value) throw std::runtime_error("the gdbstub gave no value for register " + std::to_string(number));
    return *value;
}

void Target::transfer_register(std::uint32_t selector, bool write) {
    // While the core runs the request is dropped and dcrdr_ keeps its old value.
    if (!halted_) return;  // only while halted; the first transfer attaches
    if (!gdb_.attached()) gdb_.attach();
    const auto number = gdb_register(selector);
    if (!write) {
        if (number) {
            dcrdr_ = read_core(*number);
        } else {
            const auto it = core_extra_.find(selector);
            dcrdr_ = it == core_extra_.end() ? 0 : it->second;
        }
        return;
    }
    // Makes the next resume check the return address, which is how a debugger-run routine ending
    // at a BKPT is caught.
    registers_written_ = true;
    if (!number) {
        core_extra_[selector] = dcrdr_;
        return;
    }
    char command[32];
    // The number is hexadecimal and the value in target byte order: xPSR, number 25, set to
    // 0x01000000 becomes "P19=00000001".
    std::snprintf(command, sizeof command, "P%x=%s", *number, hex_le(dcrdr_).c_str());
    gdb_.transact(command);
}

std::uint32_t Target::reg(std::uint32_t address) const {
    const auto it = regs_.find(address);
    return it == regs_.end() ? 0 : it->second;
}

std::optional<std::uint32_t> Target::code_word(std::uint32_t address) {
    // With 64-byte blocks, 0x08000044 belongs to block 0x08000040 and is its word 1.
    const std::uint32_t block = address - address % XP_BLOCK;
    auto it = xp_cache_.find(block);
    // A failed read is cached as well, so an unreadable block costs one monitor exchange until the
    // next write clears the cache.
    if (it == xp_cache_.end()) it = xp_cache_.emplace(block, qmp_.xp_block(block)).first;
    if (!it->second) return std::nullopt;
    return (*it->second)[(address - block) / 4];
}

}  // namespace kelvara::target_sim
