/*
 * Runs one-off jobs on a debug probe: reading facts about the target, inspecting its memory, and
 * programming an image with optional verification and reset. The three entry points at the end
 * each open a driver through with_open_driver(), do their work on its session and close it again.
 * describe_target() and program_file() work on a driver that is already open. Fact gathering
 * tolerates failures, which become notes or unset fields, while programming turns them into
 * TargetFlashError and stops.
 */
#include "acquisition/drivers/probe_target_ops.h"

#include "shared/program/error_chain.h"
#include "shared/program/errors.h"
#include "shared/program/log.h"
#include "shared/target/cortex_m.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace kelvara::acquisition::drivers {
namespace {

const log::Logger& probe_target_ops_logger() {
    static const auto log = log::get_logger("acquisition.drivers.swd_probe");
    return log;
}

constexpr std::uint32_t MVFR0_ADDRESS = 0xE000EF40;
constexpr std::uint32_t MPU_TYPE_ADDRESS = 0xE000ED90;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The kind name of a failure: the probe error kind, else the type's name.
std::string kind_name(const std::exception& e) {
    if (const auto* p = dynamic_cast<const probe::ProbeError*>(&e)) return std::string(probe::error_kind_name(p->kind()));
    return exception_kind_name(e);
}

std::string message_or_kind(const std::exception& e) {
    const std::string text = e.what();
    return text.empty() ? kind_name(e) : text;
}

// A failure's text as a programming failure carries it on: a probe failure
// keeps its kind in front of the message, so that a transfer fault or an
// erase failure stays recognisable once it is a TargetFlashError.
std::string carried_text(const std::exception& e) {
    // With an empty message there is nothing to put the kind in front of, so message_or_kind()
    // returns the kind alone.
    if (dynamic_cast<const probe::ProbeError*>(&e) && *e.what() != '\0') return kind_name(e) + ": " + e.what();
    return message_or_kind(e);
}

std::string lower(std::string s) {
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reads facts one by one so that a failed read costs only that fact. It keeps references to the
// session and to the notes of the TargetFacts being filled, so both must outlive it.
class Inspector {
public:
    Inspector(probe::ProbeSession& session, std::vector<std::string>& notes) : s_(session), notes_(notes) {}

    // Returns nothing on failure and records the address and the reason as a note.
    std::optional<std::uint32_t> word(int core, std::uint32_t address) {
        try {
            return s_.read_word32(core, address);
        } catch (const std::exception& e) {
            notes_.push_back(fmt::format("0x{:08X}: {}: {}", address, kind_name(e), e.what()));
            return std::nullopt;
        }
    }

    ProbeFacts probe_facts() {
        ProbeFacts f;
        if (const auto d = s_.probe()) {
            f.unique_id = d->unique_id;
            f.description = d->description;
            f.product_name = d->product_name;
        }
        // Text that cannot be read is left empty without a note.
        f.firmware = optional_text([&] { return s_.firmware_version(); });
        f.wire_protocol = optional_text([&] { return s_.wire_protocol(); });
        try {
            f.voltage = s_.target_voltage();
        } catch (const std::exception&) {
        }
        // Covers both a probe that returns no voltage and one that throws while being asked.
        if (!f.voltage) notes_.push_back("target voltage: not reported by this probe");
        return f;
    }

    CoreFacts core_facts(int index) {
        CoreFacts f;
        f.index = index;
        f.cpuid = word(index, cortex_m::CPUID_ADDRESS);
        f.mvfr0 = word(index, MVFR0_ADDRESS);
        f.mpu_type = word(index, MPU_TYPE_ADDRESS);
        f.architecture = optional_text([&] { return s_.core_architecture(index); });
        f.state = optional_text([&] { return s_.core_state(index); });
        // The counts are caught separately, so a failure of one does not lose the other.
        try {
            f.breakpoints = s_.breakpoint_count(index);
        } catch (const std::exception&) {
        }
        try {
            f.watchpoints = s_.watchpoint_count(index);
        } catch (const std::exception&) {
        }
        return f;
    }

    // Returns the component labels trimmed of blanks, without empty ones or repeats, in the order
    // first met. Labels gathered before a walk failed are still used.
    std::vector<std::string> component_names(int core) {
        std::vector<std::string> walked;
        try {
            s_.walk_rom_table(core, walked);
        } catch (const probe::ProbeError& e) {
            // A probe that cannot walk the table at all is not worth a note. One that stops as
            // unsupported after yielding labels is, because the list may then be incomplete.
            if (e.kind() != probe::ProbeErrorKind::Unsupported || !walked.empty()) {
                notes_.push_back(fmt::format("ROM table: {}: {}", kind_name(e), e.what()));
            }
        } catch (const std::exception& e) {
            notes_.push_back(fmt::format("ROM table: {}: {}", kind_name(e), e.what()));
        }
        std::vector<std::string> labels;
        for (auto label : walked) {
            const auto first = label.find_first_not_of(' ');
            label = first == std::string::npos ? std::string() : label.substr(first, label.find_last_not_of(' ') - first + 1);
            if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
        }
        return labels;
    }

    // Tries the candidate addresses in order until one yields an id the table knows. If none does,
    // the first plausible word is kept, so the facts still show an id without flash size or unique
    // id.
    DeviceFacts device_facts(int core, const DeviceTable& table, const std::vector<std::uint32_t>& addresses) {
        DeviceFacts f;
        std::optional<std::uint32_t> id;
        for (const auto address : addresses) {
            const auto w = word(core, address);
            // Unreadable words, all zeros and all ones do not count as an id. Suppose the
            // candidates read 0x00000000, 0x12345678 and 0x10010ABC and the table holds 0xABC: the
            // first is skipped, the second remembered, and the third replaces it and ends the
            // search.
            if (!w || *w == 0 || *w == 0xFFFFFFFF) continue;
            if (!id) id = w;
            if (table.contains(*w & 0xFFF)) {
                id = w;
                break;
            }
        }
        if (!id) return f;
        f.idcode = id;
        // The low 12 bits name the device and the high 16 its revision: 0x10010ABC gives 0xABC and
        // 0x1001. Bits 12 to 15 are not used.
        f.dev_id = *id & 0xFFF;
        f.rev_id = *id >> 16;
        const auto entry = table.find(*f.dev_id);
        if (entry == table.end()) return f;
        // A zero address in the table entry means the register is not known for this device, and
        // the read is skipped; the same holds for uid below.
        if (entry->second.flash_size != 0) {
            try {
                const auto b = s_.read_bytes(core, entry->second.flash_size, 2);
                // Low byte first: bytes 0x00 and 0x02 give 0x0200, that is 512. at() throws on a
                // short answer, which then ends as a note.
                f.flash_size_kb = static_cast<std::uint32_t>(b.at(0) | (b.at(1) << 8));
            } catch (const std::exception& e) {
                notes_.push_back(fmt::format("flash size: {}: {}", kind_name(e), e.what()));
            }
        }
        if (entry->second.uid != 0) {
            try {
                const auto words = s_.read_block32(core, entry->second.uid, 3);
                // Each word is padded to eight digits, so three words give 24 and their borders
                // stay recognisable. The block is read before the first append, so a failed read
                // leaves the text empty.
                for (const auto w : words) f.unique_id += fmt::format("{:08X}", w);
            } catch (const std::exception& e) {
                notes_.push_back(fmt::format("unique device id: {}: {}", kind_name(e), e.what()));
            }
        }
        return f;
    }

private:
    template <typename F>
    std::string optional_text(F&& f) {
        try {
            return f();
        } catch (const std::exception&) {
            return {};
        }
    }

    probe::ProbeSession& s_;
    std::vector<std::string>& notes_;
};

// Opens a non-blocking driver, runs act, and closes it whatever happened.
// Without resume_halted the cores keep the run state they are found in.
template <typename Act>
auto with_open_driver(const std::optional<std::string>& unique_id, const std::optional<std::string>& target_override,
                      const BackendPtr& backend, Act&& act, bool resume_halted = true) {
    // The options are complete before the driver is built, because it takes them over by move.
    SWDProbeDriver::Options o;
    o.unique_id = unique_id;
    o.target_override = target_override;
    o.blocking = false;
    o.backend = backend;
    o.resume_halted = resume_halted;
    SWDProbeDriver driver(std::move(o));
    driver.open();
    try {
        // The result is held in a local so that the driver can be closed before returning; act
        // must therefore return a value, and one that does not refer to the driver.
        auto result = act(driver);
        driver.close();
        return result;
    } catch (...) {
        driver.close();
        throw;
    }
}

}  // namespace

TargetFacts describe_target(SWDProbeDriver& driver, const DeviceTable& table,
                            const std::vector<std::uint32_t>& candidate_addresses) {
    auto* session = driver.session();
    if (!session) throw StateError("not connected to a target");
    TargetFacts facts;
    // The inspector writes straight into facts.notes, so the notes follow the order of the reads
    // below.
    Inspector inspect(*session, facts.notes);
    facts.probe = inspect.probe_facts();
    facts.target_type = lower(session->target_type());
    for (int i = 0; i < session->core_count(); ++i) facts.cores.push_back(inspect.core_facts(i));
    // Core 0 speaks for the whole device here; a session without cores leaves the components and
    // device facts empty.
    if (session->core_count() > 0) {
        facts.components = inspect.component_names(0);
        facts.device = inspect.device_facts(0, table, candidate_addresses);
    }
    return facts;
}

void program_file(SWDProbeDriver& driver, const std::string& path, const std::optional<std::string>& erase_mode,
                  const ProgressCallback& progress) {
    auto* session = driver.session();
    if (!session) throw TargetFlashError("not connected to a target");
    // Checked before the reset below, so a target that cannot be programmed is not halted for
    // nothing.
    if (driver.flash_ranges().empty()) {
        const auto type = driver.target_type();
        throw TargetFlashError(fmt::format("no flash memory map for target '{}' \u2014 this session cannot program anything",
                                           type.empty() ? "unknown" : type));
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        // Programming starts only from a core that was reset and halted. If that fails,
        // program_file() on the session is not reached and the flash is not touched.
        session->reset(0, probe::ResetKind::ResetAndHalt);
    } catch (const std::exception& e) {
        throw_with_cause(
            TargetFlashError("the target could not be reset and halted for programming: " + carried_text(e)));
    }
    try {
        session->program_file(path, erase_mode.value_or(""), progress);
    } catch (const std::exception& e) {
        throw_with_cause(TargetFlashError(carried_text(e)));
    }
    probe_target_ops_logger().info("Programmed {} in {:.1f} s (target {}, erase {})", path, seconds_since(start),
                                   driver.target_type(), erase_mode.value_or("auto"));
}

TargetFacts read_probe_target_facts(const std::optional<std::string>& unique_id,
                                    const std::optional<std::string>& target_override, const DeviceTable& table,
                                    const std::vector<std::uint32_t>& candidate_addresses, const BackendPtr& backend) {
    // Keeps the default resume_halted of true, unlike inspect_probe_target(), so this call does
    // not promise to leave a halted core halted.
    return with_open_driver(unique_id, target_override, backend, [&](SWDProbeDriver& d) {
        return describe_target(d, table, candidate_addresses);
    });
}

InspectFacts inspect_probe_target(const std::optional<std::string>& unique_id,
                                  const std::optional<std::string>& target_override, const InspectCallback& inspect,
                                  const BackendPtr& backend) {
    // A look at the target changes nothing: a halted core (one programmed
    // without a reset, or held by a debugger) stays halted.
    return with_open_driver(
        unique_id, target_override, backend,
        [&](SWDProbeDriver& d) {
            InspectFacts facts{d.target_type(), d.flash_ranges(), d.found_halted()};
            // Without a callback the caller still gets the target type, flash ranges and halted
            // state.
            if (inspect) {
                // Holds the driver by reference, so the callback must not keep the reader beyond
                // its own call.
                const MemoryReader reader = [&d](std::uint32_t address, std::uint32_t size) {
                    return d.read_memory(address, size);
                };
                inspect(reader, facts.flash_ranges);
            }
            return facts;
        },
        false);
}

ProgramFacts program_probe_target(const std::optional<std::string>& unique_id,
                                  const std::optional<std::string>& target_override, const std::string& elf_path,
                                  const std::optional<std::string>& erase_mode, bool reset_after,
                                  const ProgressCallback& progress, const VerifyCallback& verify,
                                  const BackendPtr& backend) {
    // The steps run in a fixed order: check the target type, program, verify, then reset or keep
    // the run state. An exception in one of them skips the rest and still closes the driver.
    return with_open_driver(unique_id, target_override, backend, [&](SWDProbeDriver& d) {
        ProgramFacts facts;
        facts.target_type = d.target_type();
        // Compared without regard to case, and before anything is erased. With no override,
        // whatever type the session reports is accepted.
        if (target_override && lower(facts.target_type) != lower(*target_override)) {
            throw TargetFlashError(fmt::format(
                "the debug session opened as '{}' rather than '{}' \u2014 the device is not installed, and a generic "
                "core has no flash algorithm",
                facts.target_type, *target_override));
        }
        facts.flash_ranges = d.flash_ranges();
        auto start = std::chrono::steady_clock::now();
        program_file(d, elf_path, erase_mode, progress);
        facts.program_s = seconds_since(start);
        if (verify) {
            start = std::chrono::steady_clock::now();
            const MemoryReader reader = [&d](std::uint32_t address, std::uint32_t size) {
                return d.read_memory(address, size);
            };
            // Reads back before the reset below, so the new image has not yet been restarted and
            // had a chance to change memory. The timer was restarted above, which keeps verify_s
            // apart from program_s.
            facts.verified_bytes = verify(reader, facts.flash_ranges);
            facts.verify_s = seconds_since(start);
        }
        if (reset_after) {
            d.reset_target(0);
            facts.reset = true;
        } else if (auto* session = d.session()) {
            session->keep_run_state();  // the core stays where programming left it
        }
        return facts;
    });
}

}  // namespace kelvara::acquisition::drivers
