/*
 * Holds one debug session on a target and turns lists of watched addresses into block reads,
 * repeated every cycle. open() creates the session that reads, writes and resets share.
 * configure() needs no session: it plans the blocks and where each watched word lies in them.
 * read_chunk_into() then reads by that plan, runs the pending operations and waits out the rest of
 * the sample period. close() or the destructor releases the session.
 */
#include "acquisition/drivers/swd_probe.h"

#include "acquisition/probe/default_backend.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/records/bitfield_codec.h"
#include "shared/target/cortex_m.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <thread>

namespace kelvara::acquisition::drivers {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("acquisition.drivers.swd_probe");
    return log;
}

// Only differences between two readings matter, so a steady clock is used: changes to the system's
// wall clock do not disturb pacing or timeouts.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string failure_text(const std::exception& e) {
    const std::string text = e.what();
    return text.empty() ? std::string("error") : text;
}

}  // namespace

SWDProbeDriver::SWDProbeDriver() : SWDProbeDriver(Options{}) {}

// Members are initialised in declaration order, so options_ is filled first and the later
// initialisers read it rather than the parameter, which has been moved from by then.
SWDProbeDriver::SWDProbeDriver(Options options)
    : options_(std::move(options)),
      backend_(options_.backend ? options_.backend : probe::default_probe_backend()),
      optimizer_(options_.max_gap, options_.max_block_size) {}

// Releases a session that was not closed before. Errors are swallowed because an exception leaving
// a destructor would terminate the program.
SWDProbeDriver::~SWDProbeDriver() {
    if (session_) {
        try {
            session_->release();
        } catch (const std::exception&) {
        }
    }
}

double SWDProbeDriver::now() const { return options_.clock ? options_.clock() : steady_seconds(); }

// Asks the backend until it gives a session, where null means no probe matched. A blocking open
// retries every blocking_poll_s seconds without limit; otherwise the null goes back to open().
// Exceptions from the backend are not retried and end the loop.
std::unique_ptr<probe::ProbeSession> SWDProbeDriver::open_session(const std::string& target) {
    probe::SessionRequest request{options_.unique_id, target};
    for (;;) {
        auto session = backend_->open_session(request);
        if (session || !options_.blocking) return session;
        std::this_thread::sleep_for(std::chrono::duration<double>(options_.blocking_poll_s));
    }
}

void SWDProbeDriver::open() {
    std::string target = options_.target_override.value_or(std::string(GENERIC_TARGET));
    const std::string wanted = options_.unique_id.value_or("any");
    logger().info("Connecting to probe (unique_id={}, target={})", wanted, target);
    try {
        try {
            session_ = open_session(target);
        } catch (const probe::ProbeError& e) {
            // Only an unknown target type falls back to the generic one. If the generic type was
            // itself refused, a second try would just repeat the same request, so the error goes
            // on to the outer handler.
            if (e.kind() != probe::ProbeErrorKind::UnknownTarget || target == GENERIC_TARGET) throw;
            logger().warning(
                "Target type '{}' is not supported ({}); using the generic '{}' target instead. Install the device "
                "pack for '{}' to get its flash and device support.",
                target, e.what(), GENERIC_TARGET, target);
            target = std::string(GENERIC_TARGET);
            session_ = open_session(target);
        }
        // Reached only with blocking off, since a blocking open_session() does not return null.
        if (!session_) {
            throw ProbeNotFoundError(fmt::format("no debug probe matching '{}' is connected", wanted));
        }
        // Set before the cores are examined, so that if a later step fails, the release in the
        // handler below already leaves the run state alone.
        if (!options_.resume_halted) session_->keep_run_state();
        for (int core = 0; core < session_->core_count(); ++core) {
            if (!session_->is_halted(core)) continue;
            // Recorded before the resume below, after which the halt could no longer be observed.
            // Halts of other cores are not remembered.
            if (core == 0) found_halted_ = true;
            if (!options_.resume_halted) {
                logger().info("Core {} is halted; left halted", core);
                continue;
            }
            session_->resume(core);
            logger().info("Target resumed");
        }
        set_opened(true);
        log_probe_information();
        logger().info("SWDProbeDriver connected");
    } catch (const std::exception& e) {
        logger().error("Failed to connect to probe: {}", describe_error_chain(e));
        if (session_) {
            try {
                session_->release();
            } catch (const std::exception&) {
            }
            session_.reset();
        }
        throw;
    }
}

// Purely informative: a failure ends the listing with a warning but leaves the connection open, so
// open() still succeeds.
void SWDProbeDriver::log_probe_information() {
    const auto line = [](std::string_view label, const std::string& value) {
        logger().info("{:<13}{}", label, value);
    };
    try {
        line("Target:", upper(session_->target_type()));
        line("Probe:", options_.unique_id.value_or("any"));
        // The voltage has its own try so that a probe unable to measure it does not cost the core
        // and CPUID lines that follow.
        std::optional<double> voltage;
        try {
            voltage = session_->target_voltage();
        } catch (const probe::ProbeError&) {
        }
        if (voltage) {
            line("Voltage:", fmt::format("{:.2f}V", *voltage));
        } else {
            logger().debug("Could not read target voltage");
        }
        for (int core = 0; core < session_->core_count(); ++core) {
            line(fmt::format("Core {}:", core),
                 fmt::format("{} arch={}", cortex_m::core_name(session_->core_type(core)),
                             session_->core_architecture(core)));
        }
        line("CPUID:", fmt::format("0x{:08X}", session_->read_word32(0, cortex_m::CPUID_ADDRESS)));
    } catch (const std::exception& e) {
        logger().warning("Could not read probe info: {}", describe_error_chain(e));
    }
}

void SWDProbeDriver::configure(const ipc::CmdConfigure& cmd) {
    sample_rate_ = cmd.sample_rate;
    throttle_ = cmd.throttle;
    cores_ = cmd.cores;
    // Both maps are emptied first, so a core missing from the new configuration leaves no stale
    // plan behind.
    blocks_.clear();
    reads_.clear();
    std::size_t total = 0;
    for (const auto& core : cores_) {
        const auto& blocks = blocks_[core.core_id] = optimizer_.optimize(core.addresses);
        total += core.addresses.size();
        CoreReads& reads = reads_[core.core_id];
        for (const auto& b : blocks) reads.requests.push_back({b.start, b.word_count});
        // Finds block and offset for each address once, so that a cycle needs no search. The
        // places are then filled in the order of core.addresses, and an address listed twice gets
        // two places and is reported twice.
        std::map<std::uint32_t, Slot> where;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            for (std::size_t a = 0; a < blocks[i].addresses.size(); ++a) {
                where[blocks[i].addresses[a]] = Slot{i, blocks[i].byte_offsets[a]};
            }
        }
        // Every address is in a block by construction.
        for (const auto address : core.addresses) reads.places.push_back(where.at(address));
    }
    logger().info("SWDProbeDriver configured: rate={}, cores={}, total_channels={}", sample_rate_, cores_.size(), total);
}

// Fetches all blocks of the core in one call and checks their sizes before decoding any of them,
// so a short answer throws instead of being indexed past its end. A core with no plan or no
// addresses gives an empty result without touching the probe.
void SWDProbeDriver::read_core_words(const ipc::CoreConfig& core, std::vector<std::uint32_t>& out) {
    out.clear();
    const auto it = reads_.find(core.core_id);
    if (it == reads_.end() || it->second.requests.empty()) return;
    const auto& requests = it->second.requests;
    // This buffer is shared by all cores and overwritten by each call, so its contents hold only
    // until the next core is read.
    auto& data = block_words_;
    session_->read_blocks32_into(core.core_id, requests, data);
    if (data.size() != requests.size()) throw probe::ProbeError(probe::ProbeErrorKind::Transfer, "short block read");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (data[i].size() != requests[i].word_count) {
            throw probe::ProbeError(probe::ProbeErrorKind::Transfer,
                                    fmt::format("short block read at 0x{:08X}", requests[i].address));
        }
    }
    out.reserve(it->second.places.size());
    for (const auto& slot : it->second.places) {
        // A covered address is fully inside its block by construction; it
        // may straddle two words of it.
        const auto& words = data[slot.block];
        // Builds the value byte by byte, lowest address first. With offset 6, words[1] =
        // 0x44332211 supplies 0x33 and 0x44, words[2] = 0x88776655 supplies 0x55 and 0x66, and the
        // value is 0x66554433.
        std::uint32_t v = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t byte = slot.offset + k;
            v |= ((words[byte / 4] >> (8 * (byte % 4))) & 0xFFu) << (8 * k);
        }
        out.push_back(v);
    }
}

ReadResult SWDProbeDriver::read_chunk(StopEvent& stop) {
    ReadResult result;
    read_chunk_into(stop, result);
    return result;
}

void SWDProbeDriver::read_chunk_into(StopEvent& stop, ReadResult& result) {
    if (!is_open() || !session_) {
        result.clear();
        return;
    }
    // Taken once before the reads: it stamps every core's reading, times the disconnect check and
    // marks the start of the period for pacing.
    const double timestamp = now();
    // Entries of cores no longer configured go; the others are refilled in
    // place, keeping their arrays.
    std::erase_if(result, [this](const auto& entry) {
        return std::none_of(cores_.begin(), cores_.end(),
                            [&](const ipc::CoreConfig& c) { return c.core_id == entry.first; });
    });
    bool any = false;
    for (const auto& core : cores_) {
        CoreReading& reading = result[core.core_id];
        try {
            reading.timestamp = timestamp;
            read_core_words(core, reading.words);
            any = true;
            last_read_error_.reset();
        } catch (const std::exception& e) {
            result.erase(core.core_id);  // a core that failed has no reading this cycle
            const auto message = fmt::format("Read error on core {}: {}", core.core_id, describe_error_chain(e));
            if (message != last_read_error_) {
                logger().error("{}", message);
                last_read_error_ = message;
            }
        }
    }
    if (!cores_.empty()) {
        // One core that answers is enough to count the probe as present. If every configured core
        // first fails at 10.0 s and none recovers, the first cycle stamped 11.0 s or later throws,
        // before its pending operations are drained.
        if (any) {
            all_fail_since_.reset();
        } else if (!all_fail_since_) {
            all_fail_since_ = timestamp;
        } else if (timestamp - *all_fail_since_ >= DISCONNECT_TIMEOUT_S) {
            throw ProbeDisconnectedError(last_read_error_.value_or("probe not responding"));
        }
    }
    drain_pending_operations();
    if (throttle_ && sample_rate_ > 0) {
        // The time already spent on reads and operations is subtracted. At 10 samples per second,
        // 0.035 s of work leaves 0.065 s, waited in six slices of about 10.8 ms. An overrun gives
        // no wait, and the lost time is not made up later.
        const double wait = 1.0 / sample_rate_ - (now() - timestamp);
        if (wait > 0) {
            const int steps = std::max(1, static_cast<int>(std::floor(wait / 0.01)));
            const auto slice = std::chrono::duration<double>(wait / steps);
            for (int i = 0; i < steps; ++i) {
                // A stop during the wait discards this cycle's readings, though its pending
                // operations have already run.
                if (stop.wait_for(slice)) {
                    result.clear();
                    return;
                }
            }
        }
    }
}

void SWDProbeDriver::write_memory(int core_id, std::uint32_t address, std::string_view raw_bytes) {
    if (!session_) throw DriverError("not connected to a target");
    write_bytes_logged(core_id, address, std::vector<std::uint8_t>(raw_bytes.begin(), raw_bytes.end()));
}

void SWDProbeDriver::update_memory(int core_id, std::uint32_t address, std::string_view raw_bytes,
                                   std::string_view mask) {
    if (!session_) throw DriverError("not connected to a target");
    if (mask.size() != raw_bytes.size())
        throw DriverError(fmt::format("a mask of {} byte(s) for {} byte(s)", mask.size(), raw_bytes.size()));
    if (raw_bytes.empty()) return;
    // The whole words the bytes lie in, as the target holds them now: a
    // write applied just before, to other bits of them, is read back here.
    const std::uint64_t first_word = address & ~std::uint64_t{3};
    // Computed in 64 bits so that the end cannot wrap. Four bytes at 0xFFFFFFFC end at exactly
    // 0x100000000 and are accepted, where a 32-bit sum would have become 0.
    const std::uint64_t end = std::uint64_t{address} + raw_bytes.size();
    if (end > 0x100000000ull) throw DriverError("the write runs past the end of the address space");
    // Rounds up to whole words: two bytes at 0x20000003 end at 0x20000005, and (5 + 3) / 4 gives
    // two words.
    const auto word_count = static_cast<std::uint32_t>((end - first_word + 3) / 4);
    const auto words = session_->read_block32(core_id, static_cast<std::uint32_t>(first_word), word_count);
    if (words.size() != word_count)
        throw probe::ProbeError(probe::ProbeErrorKind::Transfer, fmt::format("short read at 0x{:08X}", first_word));
    std::vector<std::uint8_t> current(raw_bytes.size());
    for (std::size_t i = 0; i < current.size(); ++i) {
        // Counted from the start of the first word, so those same two bytes are byte 3 of word 0
        // and byte 0 of word 1.
        const std::size_t byte = address - first_word + i;
        current[i] = static_cast<std::uint8_t>(words[byte / 4] >> (8 * (byte % 4)));
    }
    const auto as_bytes = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    write_bytes_logged(core_id, address, merge_masked(current, as_bytes(raw_bytes), as_bytes(mask)));
}

// A write that throws leaves no log line, because the text is built afterwards. Bytes appear in
// address order, so 0x01 followed by 0xFF is logged as "01ff".
void SWDProbeDriver::write_bytes_logged(int core_id, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    session_->write_bytes(core_id, address, bytes);
    std::string hex;
    for (const auto b : bytes) hex += fmt::format("{:02x}", b);
    logger().info("Wrote {} byte(s) to 0x{:08X} (core {}): {}", bytes.size(), address, core_id, hex);
}

void SWDProbeDriver::reset_target(int core_id) {
    if (!is_open() || !session_) throw TargetResetError("not connected to a target");
    if (core_id < 0 || core_id >= session_->core_count()) {
        throw TargetResetError(fmt::format("no core {} on this target", core_id));
    }
    const double start = now();
    try {
        session_->reset(core_id, probe::ResetKind::SystemResetRequest);
    } catch (const std::exception& e) {
        // Whatever the session threw becomes a TargetResetError with the original as its cause, so
        // callers have one type to catch.
        throw_with_cause(TargetResetError(failure_text(e)));
    }
    // Read failures from before the reset no longer count, which gives the restarting target the
    // full DISCONNECT_TIMEOUT_S to answer again.
    all_fail_since_.reset();
    logger().info("Target reset ({}) on core {} in {} ms", RESET_TYPE_NAME, core_id,
                  static_cast<long long>(std::nearbyint((now() - start) * 1000.0)));
}

void SWDProbeDriver::close() {
    if (session_) {
        const double start = now();
        try {
            session_->release();
            logger().info("SWDProbeDriver disconnected ({} ms)",
                          static_cast<long long>((now() - start) * 1000.0));
        } catch (const std::exception& e) {
            logger().warning("Error releasing probe: {}", describe_error_chain(e));
        }
        // The session is dropped even when its release failed, so the driver always ends up
        // without one and a second close() skips this part.
        session_.reset();
    }
    HwDriver::close();
}

std::string SWDProbeDriver::target_type() const { return session_ ? session_->target_type() : std::string(); }

// An empty list means either no session or an unreadable memory map; only the debug log tells them
// apart.
std::vector<probe::FlashRange> SWDProbeDriver::flash_ranges() {
    if (!session_) return {};
    try {
        return session_->flash_ranges();
    } catch (const std::exception& e) {
        logger().debug("Could not read the flash memory map: {}", describe_error_chain(e));
        return {};
    }
}

// Unlike flash_ranges(), this lets errors reach the caller, so a failed read cannot pass for an
// empty one.
std::vector<std::uint8_t> SWDProbeDriver::read_memory(std::uint32_t address, std::uint32_t size, int core_id) {
    if (!session_) throw DriverError("not connected to a target");
    return session_->read_bytes(core_id, address, size);
}

}  // namespace kelvara::acquisition::drivers
