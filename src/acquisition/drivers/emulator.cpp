/*
 * Produces sine samples on a timed or free-running schedule in place of a real target. Each cycle
 * goes through read_chunk_into(): it waits until the cycle is due if throttled, takes one
 * timestamp, has fill_words() compute the words of each core at simulated time t_, advances t_ and
 * then drains the mailbox. The subclasses choose the waveform through value_at(), and two of them
 * replace fill_words() to avoid repeated sines. The timestamp follows the real clock while t_
 * follows the cycle count, so the two can drift apart.
 */
#include "acquisition/drivers/emulator.h"

#include "shared/program/log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <chrono>
#include <cmath>
#include <numbers>

namespace kelvara::acquisition::drivers {
namespace {

const log::Logger& emulator_logger() {
    static const auto log = log::get_logger("acquisition.drivers.emulator");
    return log;
}

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double TWO_PI = 2.0 * std::numbers::pi;

}  // namespace

void EmulatorDriver::open() {
    set_opened(true);
    emulator_logger().info("{} opened (rate={} Hz)", class_name(), rate_);
}

void EmulatorDriver::configure(const ipc::CmdConfigure& cmd) {
    rate_ = cmd.sample_rate;
    cores_ = cmd.cores;
    throttle_ = cmd.throttle;
    // Dropping the due time starts a fresh schedule at the new rate. t_ is left alone, so the
    // waveforms go on from where they were.
    next_due_.reset();
    std::size_t addresses = 0;
    for (const auto& c : cores_) addresses += c.addresses.size();
    emulator_logger().info("{} configured: rate={} Hz, {} core(s), {} address(es)", class_name(), rate_, cores_.size(),
                           addresses);
}

EmulatorDriver::Pacing EmulatorDriver::pacing_for(int rate) {
    // A rate of 0 or less counts as 1 Hz. At 3 Hz the interval is 0.333 s, which gives 33 steps of
    // about 10.1 ms; at 1000 Hz the quotient 0.1 floors to 0 and is raised to a single 1 ms step.
    const double interval = 1.0 / static_cast<double>(std::max(rate, 1));
    Pacing p;
    p.steps = std::max(1, static_cast<int>(std::floor(interval / 0.01)));
    p.slice_s = interval / p.steps;
    return p;
}

std::uint32_t EmulatorDriver::word_at(std::uint32_t address, double t) const {
    // Narrowed to float first, then copied bit for bit: 1.0 becomes 0x3F800000.
    return std::bit_cast<std::uint32_t>(static_cast<float>(value_at(address, t)));
}

// Cycles are due one interval apart on a fixed schedule, so the rate holds
// even when a sleep overshoots (short sleeps usually do): a late cycle makes
// the next one wait less, or not at all. The wait is sliced as pacing_for
// says and checks stop after every slice.
bool EmulatorDriver::wait_for_cycle(StopEvent& stop) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(std::max(rate_, 1))));
    const auto max_lag = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(MAX_LAG_S));
    auto now = Clock::now();
    // At 1000 Hz a cycle 50 ms late keeps its schedule, and about 50 cycles run without waiting to
    // catch up. At 150 ms late it passes the 100 ms limit, so the next cycle is due one interval
    // from now.
    if (!next_due_ || *next_due_ + max_lag < now) next_due_ = now + interval;
    const auto slice = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(pacing_for(rate_).slice_s));
    while (now < *next_due_) {
        if (stop.wait_for(std::min<Clock::duration>(slice, *next_due_ - now))) return true;
        now = Clock::now();
    }
    // A cycle that is already late skips the loop above, so without this check a stop would go
    // unseen while catching up.
    if (stop.is_set()) return true;
    *next_due_ += interval;
    return false;
}

void EmulatorDriver::fill_words(const ipc::CoreConfig& core, double t, std::vector<std::uint32_t>& out) const {
    out.reserve(core.addresses.size());
    for (const auto address : core.addresses) out.push_back(word_at(address, t));
}

ReadResult EmulatorDriver::read_chunk(StopEvent& stop) {
    ReadResult result;
    read_chunk_into(stop, result);
    return result;
}

void EmulatorDriver::read_chunk_into(StopEvent& stop, ReadResult& result) {
    if (throttle_ && wait_for_cycle(stop)) {
        // Emptied so that the previous cycle's words are not taken for new data.
        result.clear();
        return;
    }
    const double timestamp = monotonic_seconds();
    // Entries of cores no longer configured go; the others are refilled in
    // place, keeping their arrays.
    std::erase_if(result, [this](const auto& entry) {
        return std::none_of(cores_.begin(), cores_.end(),
                            [&](const ipc::CoreConfig& c) { return c.core_id == entry.first; });
    });
    for (auto core = cores_.begin(); core != cores_.end(); ++core) {
        // A core id given twice: its first configuration holds.
        if (std::any_of(cores_.begin(), core, [&](const ipc::CoreConfig& c) { return c.core_id == core->core_id; }))
            continue;
        CoreReading& reading = result[core->core_id];
        reading.timestamp = timestamp;
        // clear() keeps the array's capacity, and it is required because fill_words() may append
        // rather than replace.
        reading.words.clear();
        fill_words(*core, t_, reading.words);
    }
    // Advanced only after the last core, so every core of a cycle is sampled at the same t.
    t_ += 1.0 / static_cast<double>(std::max(rate_, 1));
    // These drivers do not override the write and reset hooks, so writes end in a warning and
    // resets in a failed TargetReset.
    drain_pending_operations();
}

// For 0x20000010 the remainder is 16, which gives 2.6 Hz.
double SineEmulatorDriver::frequency_of(std::uint32_t address) { return 1.0 + static_cast<double>(address % 256) * 0.1; }

double SineEmulatorDriver::value_at(std::uint32_t address, double t) const {
    return std::sin(TWO_PI * frequency_of(address) * t);
}

void SineEmulatorDriver::fill_words(const ipc::CoreConfig& core, double t, std::vector<std::uint32_t>& out) const {
    // Left uninitialised on purpose; known tells which entries hold a word for this t.
    std::array<std::uint32_t, 256> words;
    std::bitset<256> known;
    out.reserve(out.size() + core.addresses.size());
    for (const auto address : core.addresses) {
        // Must select the same bits as the modulo in frequency_of(), or addresses of different
        // frequency would share a word.
        const std::uint32_t low = address & 0xFFu;
        if (!known[low]) {
            words[low] = word_at(address, t);
            known.set(low);
        }
        out.push_back(words[low]);
    }
}

double SWDEmulatorDriver::value_at(std::uint32_t, double t) const { return std::sin(TWO_PI * t); }

double StressEmulatorDriver::value_at(std::uint32_t, double t) const { return std::sin(TWO_PI * 100.0 * t); }

void StressEmulatorDriver::fill_words(const ipc::CoreConfig& core, double t, std::vector<std::uint32_t>& out) const {
    // Address 0 is arbitrary, since value_at() ignores it here.
    out.assign(core.addresses.size(), word_at(0, t));
}

}  // namespace kelvara::acquisition::drivers
