#pragma once
// The debug-probe layer: a backend lists the probes it can reach and opens a
// debug session on one of them. A session reads and writes target memory
// through a core's memory access port, resets and resumes cores, and answers
// questions about the probe. Operations a backend cannot do answer
// "unsupported" by default, as a distinct error kind.

#include "shared/program/errors.h"
#include "shared/program/kind_named.h"
#include "shared/target/cortex_m.h"
#include "shared/target/debug_adapter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::acquisition::probe {

class SectorWriter;

// The generic Cortex-M target every backend can open without device support.
inline constexpr std::string_view GENERIC_TARGET = "cortex_m";

enum class ProbeErrorKind {
    NotFound,       // no probe matches the request
    Busy,           // the probe is there but another program holds it
    UnknownTarget,  // the backend has no support for the requested target type
    Connection,     // the session could not be set up (target silent, adapter failure)
    Transfer,       // a memory or register transaction failed
    Timeout,        // the probe did not answer in time
    Erase,          // the flash refused to erase a sector
    Program,        // the flash refused the data written to it
    Gone,           // the probe (or its helper process) vanished during a session
    Unsupported,    // this backend cannot do the operation
    NoSuchCore,     // a core index the target does not have
};

// The kind's name, as failures are reported and classified by: a transfer
// fault is "TransferFault", a time-out "TransferTimeout", an erase failure
// "FlashEraseError", a refused write "FlashProgramFailure", a missing probe
// "ProbeNotFound", an unknown target type "NoTargetSupport".
std::string_view error_kind_name(ProbeErrorKind kind);

class ProbeError : public Error, public KindNamed {
public:
    ProbeError(ProbeErrorKind kind, const std::string& text) : Error(text), kind_(kind) {}
    ProbeErrorKind kind() const { return kind_; }
    std::string kind_name() const override { return std::string(error_kind_name(kind_)); }

private:
    ProbeErrorKind kind_;
};

enum class ProbeKind { CmsisDap, StLink, JLink, Simulated, Adapter, Other };

std::string_view probe_kind_name(ProbeKind kind);

struct ProbeDescriptor {
    std::string unique_id;  // the serial number
    std::string description;
    std::string vendor_name;
    std::string product_name;
    ProbeKind kind = ProbeKind::Other;
    std::uint16_t usb_vendor_id = 0;
    std::uint16_t usb_product_id = 0;
};

// The raw USB link of a probe: opening claims the interface and flushes it,
// closing releases it; neither touches the target.
class ProbeLink {
public:
    virtual ~ProbeLink() = default;
    virtual void open() = 0;
    virtual void close() = 0;
};

enum class ResetKind {
    SystemResetRequest,  // AIRCR SYSRESETREQ, the core runs from its reset vector
    ResetAndHalt,        // reset, with the core halted at its first instruction
};

struct FlashRange {
    std::uint32_t start = 0;
    std::uint64_t end = 0;  // exclusive
};

// One 32-bit block of a batched read.
struct BlockRequest {
    std::uint32_t address = 0;  // multiple of 4
    std::uint32_t word_count = 0;
};

class ProbeSession {
public:
    virtual ~ProbeSession() = default;

    // The target type the session was built as.
    virtual std::string target_type() const = 0;
    // The probe the session runs on, when the backend knows it.
    virtual std::optional<ProbeDescriptor> probe() const { return std::nullopt; }
    virtual int core_count() const = 0;
    // The core's type as the backend knows it (a part number or a named
    // value; named with cortex_m::core_name) and its architecture name
    // ("ARMv7-M"). By default an unnamed type and an empty architecture.
    virtual cortex_m::CoreType core_type(int core) const;
    virtual std::string core_architecture(int core) const;

    // 32-bit words at an aligned address, through the core's access port,
    // without halting the core.
    virtual std::vector<std::uint32_t> read_block32(int core, std::uint32_t address, std::uint32_t word_count) = 0;
    // Several blocks in one go; a backend with a slow round trip batches them.
    // The default reads them one after another.
    virtual std::vector<std::vector<std::uint32_t>> read_blocks32(int core, const std::vector<BlockRequest>& blocks);
    // read_blocks32 into out (one array per block), reusing out's arrays: a
    // session that overrides it reads a cycle's blocks without allocating.
    // The default assigns read_blocks32's result.
    virtual void read_blocks32_into(int core, const std::vector<BlockRequest>& blocks,
                                    std::vector<std::vector<std::uint32_t>>& out);
    std::uint32_t read_word32(int core, std::uint32_t address);
    // Bytes at any address and length (byte-wise transfer).
    virtual void write_bytes(int core, std::uint32_t address, const std::vector<std::uint8_t>& bytes) = 0;
    // Optional: bytes read byte-wise at any address and length.
    virtual std::vector<std::uint8_t> read_bytes(int core, std::uint32_t address, std::uint32_t count);

    // Returns once the core answers again after the reset.
    virtual void reset(int core, ResetKind kind) = 0;
    virtual bool is_halted(int core) = 0;
    virtual void resume(int core) = 0;

    // Optional probe properties.
    virtual std::optional<double> target_voltage();
    virtual std::string firmware_version();
    virtual std::string wire_protocol();
    // The device's flash regions; empty on the generic target.
    virtual std::vector<FlashRange> flash_ranges();

    // Optional inspection: the core's run state name ("HALTED", "RUNNING";
    // by default from is_halted), hardware breakpoint and watchpoint counts
    // (by default from the FPB and DWT control registers), and the labels of
    // the debug components the core's ROM table lists.
    virtual std::string core_state(int core);
    virtual int breakpoint_count(int core);
    virtual int watchpoint_count(int core);
    // Appends each component's label ("name product") to labels as the walk
    // goes, so a failing walk leaves what it found before the failure.
    virtual void walk_rom_table(int core, std::vector<std::string>& labels);

    // Writes an ELF image into flash with the target halted; erase_mode is
    // empty (automatic, sectors that already match skipped), "sector" or
    // "chip". progress receives fractions from 0 to 1, once per sweep
    // (analysis, erase, programming). By default sector by sector through
    // sector_writer() (sector_programmer.h).
    virtual void program_file(const std::string& path, const std::string& erase_mode,
                              const std::function<void(double)>& progress);
    // Optional: how this session erases and writes the device's flash sectors.
    virtual std::unique_ptr<SectorWriter> sector_writer();

    // Lets go of the probe quickly: cores resumed (unless the run state is
    // kept) and disconnected, the probe closed, the debug port left powered.
    // Safe to call twice.
    virtual void release() = 0;
    // From now on release() leaves every core as it is: a core programmed
    // without a reset stays where programming stopped it, and a core that
    // was found halted stays halted.
    void keep_run_state() { keep_run_state_ = true; }
    bool keeps_run_state() const { return keep_run_state_; }

protected:
    // Throws NoSuchCore unless 0 <= core < core_count().
    void check_core(int core) const;

private:
    bool keep_run_state_ = false;
};

struct SessionRequest {
    std::optional<std::string> unique_id;  // absent: the first probe
    std::string target_type{GENERIC_TARGET};
};

class ProbeBackend {
public:
    virtual ~ProbeBackend() = default;

    // The connected probes, without waiting; throws ProbeError on failure.
    virtual std::vector<ProbeDescriptor> list_probes() = 0;
    // The probe's raw link, or null for probe kinds without one.
    virtual std::unique_ptr<ProbeLink> link_for(const ProbeDescriptor& probe);
    // A session on the first matching probe; null when none matches.
    // Throws UnknownTarget for a target type it does not support (the caller
    // may retry with the generic target), other kinds for other failures.
    // Never halts the core.
    virtual std::unique_ptr<ProbeSession> open_session(const SessionRequest& request) = 0;
    // The device target types (lower case) a session can be opened as on this
    // machine besides the generic one; none by default.
    virtual std::vector<std::string> device_targets();
    // Whether one of those device targets is a Cortex-M part (the kind of
    // target this program watches, offered before the others); true by
    // default.
    virtual bool is_cortex_m_target(const std::string& name);
    // User-defined debug adapters (shared/target/debug_adapter.h): the backend
    // lists each as a probe of kind Adapter whose unique id is the adapter's
    // id and opens it with its own configuration. A backend that cannot
    // drive them lists none (the default).
    virtual void set_debug_adapters(std::vector<DebugAdapter> adapters);
    // The adapter listed under that unique id, or absent.
    virtual std::optional<DebugAdapter> debug_adapter(const std::string& unique_id);
};

// Picks the probe a request means: the first one, or the first whose unique
// id matches; absent when none does.
std::optional<ProbeDescriptor> select_probe(const std::vector<ProbeDescriptor>& probes,
                                            const std::optional<std::string>& unique_id);

}  // namespace kelvara::acquisition::probe
