/*
 * Plays a set of debug probes in memory, with flash, cores, counters and faults that can be set to
 * order. The backend keeps one SimulatedProbeState per probe and gives the same shared object to
 * the caller of add_probe and to the links and sessions it creates, so a change made on one side
 * shows on the other. Links and sessions also hold a reference to the backend's mutex, which must
 * therefore outlive them. Session calls mostly take that lock, check that the session is live,
 * consume a pending fault and only then change the state.
 */
#include "acquisition/probe/simulated_backend.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelvara::acquisition::probe {
namespace {

// Consumes one fault of a countdown: true when this call must fail.
bool take_fault(int& count) {
    // Zero means no fault and a negative count fails on every call, as it is not counted down.
    // With 2, two calls fail and the third succeeds. The counter is a plain int, so callers hold
    // the mutex.
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

class SimulatedLink final : public ProbeLink {
public:
    SimulatedLink(std::shared_ptr<SimulatedProbeState> state, std::mutex& mutex) : state_(std::move(state)), mutex_(mutex) {}
    void open() override {
        std::lock_guard lock(mutex_);
        // Counted before the fault is taken, so failed attempts show in link_opens too.
        ++state_->link_opens;
        if (take_fault(state_->fail_link_opens)) throw ProbeError(ProbeErrorKind::Busy, "LIBUSB_ERROR_BUSY");
    }
    void close() override {
        std::lock_guard lock(mutex_);
        if (take_fault(state_->fail_link_closes)) throw ProbeError(ProbeErrorKind::Transfer, "close failed");
    }

private:
    std::shared_ptr<SimulatedProbeState> state_;
    std::mutex& mutex_;
};

class SimulatedSession final : public ProbeSession {
public:
    SimulatedSession(std::shared_ptr<SimulatedProbeState> state, std::mutex& mutex, std::string target)
        : state_(std::move(state)), mutex_(mutex), target_(std::move(target)) {}

    std::string target_type() const override { return target_; }
    std::optional<ProbeDescriptor> probe() const override { return state_->descriptor; }
    std::vector<FlashRange> flash_ranges() override {
        std::lock_guard lock(mutex_);
        // The generic target describes no particular device, so it reports no flash even when the
        // state has some.
        if (target_ == GENERIC_TARGET) return {};
        return state_->flash;
    }
    void walk_rom_table(int core, std::vector<std::string>& labels) override {
        std::lock_guard lock(mutex_);
        check_live(core);
        for (std::size_t i = 0; i < state_->components.size(); ++i) {
            // Labels appended before the failing index stay with the caller: with the index at 2,
            // two labels arrive and then the error. An index past the last component has no
            // effect.
            if (state_->rom_table_fails_at && i == *state_->rom_table_fails_at) {
                throw ProbeError(ProbeErrorKind::Transfer, "ROM table entry unreadable");
            }
            labels.push_back(state_->components[i]);
        }
    }
    void program_file(const std::string& path, const std::string& erase_mode,
                      const std::function<void(double)>& progress) override {
        {
            // The lock is held for this block only. The base class call below may come back into
            // methods of this session, and locking the same std::mutex twice on one thread would
            // deadlock.
            std::lock_guard lock(mutex_);
            if (take_fault(state_->fail_programs)) throw ProbeError(state_->fault_kind, state_->fault_text);
            // Recorded as path and mode, such as "app.elf|chip", before the base class does its
            // work, so the entry remains even if that work throws.
            state_->programmed.push_back(path + "|" + erase_mode);
        }
        ProbeSession::program_file(path, erase_mode, progress);
    }
    std::unique_ptr<SectorWriter> sector_writer() override;
    int core_count() const override { return state_->cores; }
    cortex_m::CoreType core_type(int core) const override {
        check_core(core);
        return state_->core_type;
    }
    std::string core_architecture(int core) const override {
        check_core(core);
        return state_->architecture;
    }

    std::vector<std::uint32_t> read_block32(int core, std::uint32_t address, std::uint32_t word_count) override {
        std::lock_guard lock(mutex_);
        return read_locked(core, address, word_count);
    }
    std::vector<std::vector<std::uint32_t>> read_blocks32(int core, const std::vector<BlockRequest>& blocks) override {
        std::lock_guard lock(mutex_);
        // A batch counts once here, and each of its blocks counts again in block_reads: three
        // blocks give 1 and 3. The lock is held across the batch, so no other locked call can
        // change memory between its blocks.
        ++state_->batched_reads;
        std::vector<std::vector<std::uint32_t>> out;
        for (const auto& b : blocks) out.push_back(read_locked(core, b.address, b.word_count));
        return out;
    }
    // Refills out's arrays in place: a read cycle of the same blocks
    // allocates nothing once they have their room.
    void read_blocks32_into(int core, const std::vector<BlockRequest>& blocks,
                            std::vector<std::vector<std::uint32_t>>& out) override {
        std::lock_guard lock(mutex_);
        ++state_->batched_reads;
        // When a later block fails, the arrays before it already hold new data while the failing
        // one and those after it keep what they had, so out must not be used after an exception.
        out.resize(blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i)
            read_locked_into(core, blocks[i].address, blocks[i].word_count, out[i]);
    }
    std::vector<std::uint8_t> read_bytes(int core, std::uint32_t address, std::uint32_t count) override {
        std::lock_guard lock(mutex_);
        check_live(core);
        // Draws on the same countdown as the block reads, but leaves block_reads alone and accepts
        // any alignment.
        if (take_fault(state_->fail_reads)) throw ProbeError(state_->fault_kind, state_->fault_text);
        std::vector<std::uint8_t> out;
        for (std::uint32_t i = 0; i < count; ++i) out.push_back(state_->byte_at(address + i));
        return out;
    }
    void write_bytes(int core, std::uint32_t address, const std::vector<std::uint8_t>& bytes) override {
        std::lock_guard lock(mutex_);
        check_live(core);
        if (take_fault(state_->fail_writes)) throw ProbeError(state_->fault_kind, state_->fault_text);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Stores the byte as given, even inside a flash sector; only the sector writer follows
            // the rule that programming can just clear bits.
            state_->memory[static_cast<std::uint32_t>(address + i)] = bytes[i];
        }
    }
    void reset(int core, ResetKind kind) override {
        std::lock_guard lock(mutex_);
        check_live(core);
        // A failed reset leaves both the counter and the halted flag as they were.
        if (take_fault(state_->fail_resets)) throw ProbeError(state_->fault_kind, state_->fault_text);
        ++state_->resets;
        // ResetAndHalt stops the core; any other kind leaves it running, even if it was halted
        // before. Memory keeps its contents.
        state_->halted[static_cast<std::size_t>(core)] = kind == ResetKind::ResetAndHalt;
    }
    bool is_halted(int core) override {
        std::lock_guard lock(mutex_);
        check_live(core);
        return state_->halted[static_cast<std::size_t>(core)];
    }
    void resume(int core) override {
        std::lock_guard lock(mutex_);
        check_live(core);
        ++state_->resumes;
        state_->halted[static_cast<std::size_t>(core)] = false;
    }
    std::optional<double> target_voltage() override {
        std::lock_guard lock(mutex_);
        // With no voltage set in the state, the base class's answer is used.
        if (!state_->voltage) return ProbeSession::target_voltage();
        return state_->voltage;
    }
    std::string wire_protocol() override { return "swd"; }
    std::string firmware_version() override { return "sim-1.0"; }
    void release() override {
        std::lock_guard lock(mutex_);
        // A second release does nothing, so releases goes up at most once per session. From then
        // on check_live refuses every call that goes through it.
        if (released_) return;
        released_ = true;
        ++state_->releases;
        // Unless the session is to keep the run state, every core is set running, not just those
        // this session halted.
        if (!keeps_run_state()) std::fill(state_->halted.begin(), state_->halted.end(), false);
    }

private:
    // Expects the caller to hold the mutex, which guards released_. The release test comes first,
    // so a released session reports Gone even for a bad core number.
    void check_live(int core) const {
        if (released_) throw ProbeError(ProbeErrorKind::Gone, "session released");
        check_core(core);
    }
    std::vector<std::uint32_t> read_locked(int core, std::uint32_t address, std::uint32_t word_count) {
        std::vector<std::uint32_t> out;
        read_locked_into(core, address, word_count, out);
        return out;
    }
    void read_locked_into(int core, std::uint32_t address, std::uint32_t word_count, std::vector<std::uint32_t>& out) {
        check_live(core);
        // An unaligned address is refused before anything is counted, so it uses up no pending
        // fault. 0x20000002 leaves a remainder of 2 and throws.
        if (address % 4 != 0) {
            throw ProbeError(ProbeErrorKind::Transfer, fmt::format("unaligned block read at 0x{:08X}", address));
        }
        // Counted ahead of the fault, so reads that fail on purpose are included.
        ++state_->block_reads;
        if (take_fault(state_->fail_reads)) throw ProbeError(state_->fault_kind, state_->fault_text);
        // Resizing happens after the checks, so a refused read leaves out unchanged. An array that
        // already has the capacity is refilled without allocating.
        out.resize(word_count);
        for (std::uint32_t i = 0; i < word_count; ++i) out[i] = state_->word_at(address + 4 * i);
    }

    std::shared_ptr<SimulatedProbeState> state_;
    std::mutex& mutex_;
    std::string target_;
    bool released_ = false;

    // The writer locks this session's mutex and uses its check_live and state_, all of which are
    // private.
    friend class SimulatedSectorWriter;
};

// Erases and writes the simulated device's sectors.
class SimulatedSectorWriter final : public SectorWriter {
public:
    // Keeps a reference only, so the session object must outlive the writer. Once the session is
    // released the object may still exist, but the writer's calls throw Gone.
    explicit SimulatedSectorWriter(SimulatedSession& session) : s_(session) {}

    std::vector<FlashSector> sectors() override {
        std::lock_guard lock(s_.mutex_);
        s_.check_live(0);
        return s_.state_->sectors;
    }
    void erase(const FlashSector& sector) override {
        std::lock_guard lock(s_.mutex_);
        s_.check_live(0);
        // A failed erase leaves the sector's contents and the erase count unchanged.
        if (take_fault(s_.state_->fail_erases)) {
            throw ProbeError(ProbeErrorKind::Erase, fmt::format("sector at 0x{:08X} did not erase", sector.address));
        }
        ++s_.state_->erases;
        // Erasing drops the stored bytes, after which byte_at answers 0xFF for them because they
        // lie in a sector. The 64-bit counter lets the loop end for a sector that reaches
        // 0x100000000, a value a 32-bit counter could not hold.
        for (std::uint64_t a = sector.address; a < sector.end(); ++a) s_.state_->memory.erase(static_cast<std::uint32_t>(a));
    }
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) override {
        std::lock_guard lock(s_.mutex_);
        s_.check_live(0);
        if (take_fault(s_.state_->fail_sector_writes)) {
            throw ProbeError(ProbeErrorKind::Program, fmt::format("write at 0x{:08X} was refused", address));
        }
        ++s_.state_->sector_writes;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto a = static_cast<std::uint32_t>(address + i);
            // Programming can clear bits but not set them, as in NOR flash: 0x5A over an erased
            // 0xFF gives 0x5A, while over a leftover 0xF0 it gives 0x50. Writing without an erase
            // therefore shows up as wrong data on reading back.
            s_.state_->memory[a] = static_cast<std::uint8_t>(s_.state_->byte_at(a) & bytes[i]);
        }
    }

private:
    SimulatedSession& s_;
};

// Defined after SimulatedSectorWriter because make_unique needs the complete type. The generic
// target and a state without sectors get whatever the base class offers.
std::unique_ptr<SectorWriter> SimulatedSession::sector_writer() {
    std::lock_guard lock(mutex_);
    if (target_ == GENERIC_TARGET || state_->sectors.empty()) return ProbeSession::sector_writer();
    return std::make_unique<SimulatedSectorWriter>(*this);
}

}  // namespace

std::uint8_t SimulatedProbeState::byte_at(std::uint32_t address) const {
    // Stored bytes win over the defaults. An address with nothing stored reads 0xFF inside a
    // sector and 0 elsewhere, so memory needs no filling in advance. No lock is taken here; the
    // session and writer calls already hold it.
    const auto it = memory.find(address);
    if (it != memory.end()) return it->second;
    for (const auto& s : sectors) {
        if (address >= s.address && address < s.end()) return 0xFF;
    }
    return 0;
}

void SimulatedProbeState::set_word(std::uint32_t address, std::uint32_t value) {
    // Little-endian: 0x12345678 puts 0x78 at address and 0x12 at address + 3. Existing bytes are
    // replaced outright, in flash as well.
    for (std::uint32_t i = 0; i < 4; ++i) memory[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t SimulatedProbeState::word_at(std::uint32_t address) const {
    std::uint32_t v = 0;
    // Undoes set_word byte by byte, so a word may mix stored bytes and defaults. An untouched
    // flash word reads 0xFFFFFFFF. Alignment is not checked here but in read_locked_into.
    for (std::uint32_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte_at(address + i)) << (8 * i);
    return v;
}

std::shared_ptr<SimulatedProbeState> SimulatedBackend::add_probe(ProbeDescriptor descriptor, int cores) {
    std::lock_guard lock(mutex_);
    auto state = std::make_shared<SimulatedProbeState>();
    // Whatever kind the caller gave is replaced, so listed probes show as simulated.
    descriptor.kind = ProbeKind::Simulated;
    state->descriptor = std::move(descriptor);
    state->cores = cores;
    // One flag per core, indexed by core number in reset, resume and is_halted. Changing cores
    // later means resizing halted as well.
    state->halted.assign(static_cast<std::size_t>(cores), false);
    probes_.push_back(state);
    return state;
}

void SimulatedBackend::remove_probe(const std::string& unique_id) {
    std::lock_guard lock(mutex_);
    // Sessions and links already open share ownership of the state and go on working; the probe is
    // just no longer found by new requests.
    std::erase_if(probes_, [&](const auto& p) { return p->descriptor.unique_id == unique_id; });
}

void SimulatedBackend::fail_enumeration(int count, std::string text) {
    std::lock_guard lock(mutex_);
    // Follows take_fault: a positive count fails that many listings, a negative one fails them
    // all, and 0 ends the failures.
    fail_enumerations_ = count;
    enumeration_text_ = std::move(text);
}

std::vector<ProbeDescriptor> SimulatedBackend::list_probes() {
    std::lock_guard lock(mutex_);
    if (take_fault(fail_enumerations_)) throw ProbeError(ProbeErrorKind::Transfer, enumeration_text_);
    std::vector<ProbeDescriptor> out;
    for (const auto& p : probes_) out.push_back(p->descriptor);
    return out;
}

std::vector<std::string> SimulatedBackend::device_targets() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& p : probes_) {
        for (const auto& t : p->known_targets) {
            // Targets known to several probes appear once for each of them, as duplicates are not
            // merged.
            if (t != GENERIC_TARGET) out.push_back(t);
        }
    }
    return out;
}

std::shared_ptr<SimulatedProbeState> SimulatedBackend::find(const std::string& unique_id) {
    // Takes no lock itself: callers already hold the mutex, and locking it again would deadlock.
    // The earliest added match wins.
    for (const auto& p : probes_) {
        if (p->descriptor.unique_id == unique_id) return p;
    }
    return nullptr;
}

std::unique_ptr<ProbeLink> SimulatedBackend::link_for(const ProbeDescriptor& probe) {
    std::lock_guard lock(mutex_);
    auto state = find(probe.unique_id);
    // An unknown probe and one without a link both give a null pointer, so the caller cannot tell
    // them apart. Creating the link does not open it; link_opens moves only in open.
    if (!state || !state->has_link) return nullptr;
    return std::make_unique<SimulatedLink>(state, mutex_);
}

std::unique_ptr<ProbeSession> SimulatedBackend::open_session(const SessionRequest& request) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<SimulatedProbeState> state;
    for (const auto& p : probes_) {
        // Without a unique_id the first probe added is taken. No matching probe gives a null
        // pointer, whereas an unsupported target on a probe that was found throws.
        if (!request.unique_id || p->descriptor.unique_id == *request.unique_id) {
            state = p;
            break;
        }
    }
    if (!state) return nullptr;
    // The lookup ignores case only if known_targets holds lower-case names: "Chip-A" is looked up
    // as "chip-a". The session and opened_targets keep the spelling of the request.
    std::string lower = request.target_type;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!state->known_targets.contains(lower)) {
        throw ProbeError(ProbeErrorKind::UnknownTarget,
                         fmt::format("target type '{}' is not supported", request.target_type));
    }
    // Reached only after both checks, so refused requests do not count as opened sessions.
    ++state->sessions_opened;
    state->opened_targets.push_back(request.target_type);
    return std::make_unique<SimulatedSession>(state, mutex_, request.target_type);
}

}  // namespace kelvara::acquisition::probe
