#pragma once
// Drivers that synthesise sine waveforms with no hardware. Every word is the
// IEEE-754 single-precision bit pattern of a sine computed in double
// precision at the simulated time t, which advances by exactly 1 / rate per
// read cycle whatever the real time spent.

#include "acquisition/drivers/base.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvara::acquisition::drivers {

class EmulatorDriver : public HwDriver {
public:
    explicit EmulatorDriver(int rate = 1000, bool throttle = true) : rate_(rate), throttle_(throttle) {}

    void open() override;
    void configure(const ipc::CmdConfigure& cmd) override;
    ReadResult read_chunk(StopEvent& stop) override;
    void read_chunk_into(StopEvent& stop, ReadResult& into) override;

    int rate() const { return rate_; }
    bool throttle() const { return throttle_; }
    double simulated_time() const { return t_; }
    const std::vector<ipc::CoreConfig>& cores() const { return cores_; }

    // The value this emulator produces for address at simulated time t.
    virtual double value_at(std::uint32_t address, double t) const = 0;
    // The raw word for that value (float32 bits).
    std::uint32_t word_at(std::uint32_t address, double t) const;

    // The pacing of one throttled cycle: the number of sleeps and the length
    // of each (about one interval in slices of at most about 10 ms).
    struct Pacing {
        int steps = 1;
        double slice_s = 0.0;
    };
    static Pacing pacing_for(int rate);

    // How far a throttled emulator may fall behind its schedule and still
    // catch up with cycles that do not wait; beyond it the schedule restarts
    // from now rather than bursting.
    static constexpr double MAX_LAG_S = 0.1;

    // An unthrottled emulator makes synthetic data at no real pace, so the
    // read loop may wait for a slow reader instead of giving up.
    bool waits_for_reader() const override { return !throttle_; }

protected:
    // Fills one core's words for simulated time t, one per address in order.
    virtual void fill_words(const ipc::CoreConfig& core, double t, std::vector<std::uint32_t>& out) const;

private:
    // Waits until the next cycle is due; true when stop was set meanwhile.
    bool wait_for_cycle(StopEvent& stop);

    int rate_;
    bool throttle_;
    double t_ = 0.0;
    std::vector<ipc::CoreConfig> cores_;
    // When the next throttled cycle is due; absent before the first one.
    std::optional<std::chrono::steady_clock::time_point> next_due_;
};

// "emulator:sine": each address has its own frequency, 1.0 + (address mod
// 256) x 0.1 Hz (1.0 to 26.5 Hz).
class SineEmulatorDriver final : public EmulatorDriver {
public:
    using EmulatorDriver::EmulatorDriver;
    std::string_view class_name() const override { return "SineEmulatorDriver"; }
    double value_at(std::uint32_t address, double t) const override;
    static double frequency_of(std::uint32_t address);

protected:
    // Addresses with the same low byte share a waveform (word-aligned
    // addresses have at most 64 low bytes), so each distinct word is
    // computed once per cycle.
    void fill_words(const ipc::CoreConfig& core, double t, std::vector<std::uint32_t>& out) const override;
};

// "emulator:swd": 1 Hz on every address.
class SWDEmulatorDriver final : public EmulatorDriver {
public:
    using EmulatorDriver::EmulatorDriver;
    std::string_view class_name() const override { return "SWDEmulatorDriver"; }
    double value_at(std::uint32_t address, double t) const override;
};

// "emulator:stress": 100 Hz; built for 50,000 unthrottled cycles per
// second until configured.
class StressEmulatorDriver final : public EmulatorDriver {
public:
    StressEmulatorDriver() : EmulatorDriver(50000, false) {}
    std::string_view class_name() const override { return "StressEmulatorDriver"; }
    double value_at(std::uint32_t address, double t) const override;

protected:
    // Every address carries the same word: one sine per cycle.
    void fill_words(const ipc::CoreConfig& core, double t, std::vector<std::uint32_t>& out) const override;
};

}  // namespace kelvara::acquisition::drivers
