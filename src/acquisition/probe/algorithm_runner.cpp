/*
 * Drives flash functions on the target core through two views of one session: memory access and
 * resuming through session_, halting and registers through control_. Erasing and writing go
 * through begin, which loads the image on first use and keeps one Init open per kind of operation,
 * so consecutive writes share it, while a change of kind first closes the old one with UnInit. The
 * functions themselves run in call, which blocks until the core halts or the time runs out. A
 * non-zero result becomes a ProbeError.
 */
#include "acquisition/probe/algorithm_runner.h"

#include "shared/program/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace kelvara::acquisition::probe {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("acquisition.probe.flash");
    return log;
}

// The reference points into the session itself, so the session must outlive the runner.
CoreControl& control_of(ProbeSession& session) {
    auto* control = dynamic_cast<CoreControl*>(&session);
    if (!control) {
        throw ProbeError(ProbeErrorKind::Unsupported,
                         "this debug session cannot run a flash algorithm (it cannot set the core's registers)");
    }
    return *control;
}

// The Thumb state bit of xPSR; Cortex-M cores execute only Thumb code and fault when it is clear.
constexpr std::uint32_t XPSR_THUMB = 0x01000000;

}  // namespace

AlgorithmRunner::AlgorithmRunner(ProbeSession& session, FlashAlgorithm algorithm, int core)
    : session_(session), control_(control_of(session)), algorithm_(std::move(algorithm)), core_(core) {
    // write divides by the page size and advances by it, so zero is refused before any operation
    // can start.
    if (algorithm_.page_size == 0) {
        throw ProbeError(ProbeErrorKind::Program, "the flash algorithm " + algorithm_.name + " names no page size");
    }
}

AlgorithmRunner::~AlgorithmRunner() {
    try {
        // An exception must not leave a destructor, so a failing UnInit ends in the log.
        finish();
    } catch (const std::exception& e) {
        logger().warning("The flash algorithm's UnInit failed: {}", e.what());
    }
}

std::vector<FlashSector> AlgorithmRunner::sectors() {
    std::vector<FlashSector> out;
    for (const auto& [address, size] : algorithm_.sectors) out.push_back({address, size});
    return out;
}

void AlgorithmRunner::load() {
    if (loaded_) return;
    // The core is stopped before its RAM is overwritten, so that running code cannot disturb the
    // image.
    control_.halt(core_);
    session_.write_bytes(core_, algorithm_.load_address, algorithm_.image);
    // Set only after the write succeeded; if halt or write_bytes throws, the next operation loads
    // again.
    loaded_ = true;
    logger().debug("Flash algorithm {} loaded at 0x{:08X} ({} bytes)", algorithm_.name, algorithm_.load_address,
                   algorithm_.image.size());
}

void AlgorithmRunner::begin(Operation operation) {
    load();
    // Erasing ten sectors in a row therefore runs Init once.
    if (open_ == operation) return;
    finish();
    const auto timeout = std::chrono::milliseconds(algorithm_.erase_timeout_ms);
    if (const auto r = call("Init", algorithm_.init, {algorithm_.flash_start, 0, operation, 0}, timeout); r != 0) {
        throw ProbeError(operation == Erase ? ProbeErrorKind::Erase : ProbeErrorKind::Program,
                         fmt::format("the flash algorithm's Init returned {}", r));
    }
    // Recorded only after Init returned 0, so a failed Init is not followed by UnInit.
    open_ = operation;
}

void AlgorithmRunner::finish() {
    if (open_ == None) return;
    const auto operation = open_;
    // Cleared before the call, so an UnInit that fails or times out is not run a second time by
    // the destructor or the next begin.
    open_ = None;
    const auto timeout = std::chrono::milliseconds(algorithm_.program_timeout_ms);
    if (const auto r = call("UnInit", algorithm_.uninit, {operation, 0, 0, 0}, timeout); r != 0) {
        throw ProbeError(ProbeErrorKind::Program, fmt::format("the flash algorithm's UnInit returned {}", r));
    }
}

void AlgorithmRunner::erase(const FlashSector& sector) {
    begin(Erase);
    const auto r = call("EraseSector", algorithm_.erase_sector, {sector.address, 0, 0, 0},
                        std::chrono::milliseconds(algorithm_.erase_timeout_ms));
    if (r != 0) {
        throw ProbeError(ProbeErrorKind::Erase,
                         fmt::format("the flash algorithm's EraseSector returned {} for the sector at 0x{:08X}", r,
                                     sector.address));
    }
}

void AlgorithmRunner::erase_chip() {
    // Without a chip erase function in the algorithm, the base class handles the request.
    if (!algorithm_.erase_chip) {
        SectorWriter::erase_chip();
        return;
    }
    begin(Erase);
    // The time allowed grows with the number of sectors: 128 sectors at 1000 ms give 128 s. The
    // minimum of 1 keeps an empty sector list from giving a zero timeout.
    const auto r = call("EraseChip", *algorithm_.erase_chip, {0, 0, 0, 0},
                        std::chrono::milliseconds(algorithm_.erase_timeout_ms * std::max<std::size_t>(1, algorithm_.sectors.size())));
    if (r != 0) throw ProbeError(ProbeErrorKind::Erase, fmt::format("the flash algorithm's EraseChip returned {}", r));
}

void AlgorithmRunner::write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    begin(Program);
    const std::uint32_t page = algorithm_.page_size;
    // 64 bits, so data ending at the top of the address space does not wrap: 0xFFFFFF00 plus 0x100
    // bytes ends at 0x100000000.
    const std::uint64_t end = std::uint64_t{address} + bytes.size();
    // Whole pages, the parts outside the data at the erased value.
    for (std::uint64_t base = address - (address - algorithm_.flash_start) % page; base < end; base += page) {
        std::vector<std::uint8_t> buffer(page, algorithm_.erased_value);
        // With flash at 0x08000000, pages of 0x400 and 0x10 bytes for 0x08000410, base is
        // 0x08000400, from is 0x08000410 and to is 0x08000420. The 16 bytes land at buffer offset
        // 0x10 and the other 1008 keep the erased value.
        const std::uint64_t from = std::max<std::uint64_t>(base, address);
        const std::uint64_t to = std::min<std::uint64_t>(base + page, end);
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - address),
                  bytes.begin() + static_cast<std::ptrdiff_t>(to - address),
                  buffer.begin() + static_cast<std::ptrdiff_t>(from - base));
        // The same RAM buffer serves each page, so it is refilled before ProgramPage runs; call
        // returns only once the core has halted, so the previous page is no longer being read.
        session_.write_bytes(core_, algorithm_.page_buffer, buffer);
        const auto r = call("ProgramPage", algorithm_.program_page,
                            {static_cast<std::uint32_t>(base), page, algorithm_.page_buffer, 0},
                            std::chrono::milliseconds(algorithm_.program_timeout_ms));
        if (r != 0) {
            throw ProbeError(ProbeErrorKind::Program,
                             fmt::format("the flash algorithm's ProgramPage returned {} for the page at 0x{:08X}", r,
                                         static_cast<std::uint32_t>(base)));
        }
    }
}

// The core must be halted and the image loaded on entry, which begin sees to for the operations
// above. Registers are all set before resume, because the function starts with whatever they hold.
std::uint32_t AlgorithmRunner::call(std::string_view name, std::uint32_t entry, std::array<std::uint32_t, 4> args,
                                    std::chrono::milliseconds timeout) {
    static constexpr const char* ARG_REGISTERS[] = {"r0", "r1", "r2", "r3"};
    for (std::size_t i = 0; i < args.size(); ++i) control_.write_core_register(core_, ARG_REGISTERS[i], args[i]);
    control_.write_core_register(core_, "r9", algorithm_.static_base);
    control_.write_core_register(core_, "sp", algorithm_.stack_top);
    // Bit 0 of a return address selects Thumb state, so it is set here; pc itself takes the plain
    // even address.
    control_.write_core_register(core_, "lr", algorithm_.breakpoint | 1u);
    control_.write_core_register(core_, "pc", entry & ~1u);
    control_.write_core_register(core_, "xpsr", XPSR_THUMB);
    session_.resume(core_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polling starts at 200 µs and doubles up to 5 ms, so short page writes return quickly and
    // long erases do not flood the debug link.
    auto pause = std::chrono::microseconds(200);
    while (!session_.is_halted(core_)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // A failing halt is only logged, so the caller still gets the time-out as the error.
            try {
                control_.halt(core_);
            } catch (const std::exception& e) {
                logger().warning("The core could not be halted after the flash algorithm timed out: {}", e.what());
            }
            // A core that runs off (a debug link that cannot set its
            // registers, a watchdog, a low-power mode) never halts there.
            throw ProbeError(ProbeErrorKind::Timeout,
                             fmt::format("the flash algorithm's {} did not reach its breakpoint within {} ms: the "
                                         "core was not halted as expected",
                                         name, timeout.count()));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    const std::uint32_t pc = control_.read_core_register(core_, "pc");
    // A core can also halt elsewhere, for example on a fault, and then r0 is no result. Bit 0 is
    // ignored on both sides.
    if ((pc & ~1u) != (algorithm_.breakpoint & ~1u)) {
        throw ProbeError(ProbeErrorKind::Program,
                         fmt::format("the flash algorithm's {} stopped at 0x{:08X}, not at its breakpoint 0x{:08X}: "
                                     "the core was not halted as expected",
                                     name, pc, algorithm_.breakpoint));
    }
    return control_.read_core_register(core_, "r0");
}

}  // namespace kelvara::acquisition::probe
