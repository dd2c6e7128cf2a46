#pragma once
// The debug-probe source: probe discovery with a busy check, repair of a
// probe's USB link, a target reset through an idle probe, and the driver that
// reads the watched words once per paced cycle with coalesced block reads.
// The target keeps running: the driver never halts the core to read, resumes
// a core it finds halted, and resumes the cores when it lets go.

#include "acquisition/block_optimizer.h"
#include "acquisition/drivers/base.h"
#include "acquisition/probe/probe_backend.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::acquisition::drivers {

// A non-blocking open found no matching probe.
class ProbeNotFoundError : public DriverError {
public:
    using DriverError::DriverError;
};

struct ProbeInfo {
    std::string unique_id;
    std::string description;
    std::string vendor_name;
    std::string product_name;
    bool accessible = true;  // false: on USB but its link cannot be claimed now
    bool adapter = false;    // a user-defined debug adapter (its description is its name)

    std::string source_id() const { return "swd:" + unique_id; }
    // An adapter's name; else the description, the product name or "SWD
    // probe", the unique id in parentheses, and " — busy" when not accessible.
    std::string label() const;
    bool operator==(const ProbeInfo&) const = default;
};

using BackendPtr = std::shared_ptr<probe::ProbeBackend>;

// Never throws; an empty list when enumeration fails.
std::vector<ProbeInfo> discover_probes(const BackendPtr& backend = nullptr);
// True when the link was repaired or the probe is gone. sleep is the wait
// between attempts (a seam for tests).
bool reset_probe_link(const std::optional<std::string>& unique_id = std::nullopt, const BackendPtr& backend = nullptr,
                      const std::function<void(double)>& sleep = {});
// Restarts the target through a probe nothing acquires from; throws on failure.
void reset_probe_target(const std::optional<std::string>& unique_id = std::nullopt,
                        const std::optional<std::string>& target_override = std::nullopt,
                        const BackendPtr& backend = nullptr);

class SWDProbeDriver final : public HwDriver {
public:
    static constexpr double DISCONNECT_TIMEOUT_S = 1.0;
    static constexpr std::string_view GENERIC_TARGET = probe::GENERIC_TARGET;
    static constexpr std::string_view RESET_TYPE_NAME = "SYSRESETREQ";

    struct Options {
        std::optional<std::string> unique_id;
        std::optional<std::string> target_override;
        std::uint32_t max_gap = MAX_GAP;
        std::uint32_t max_block_size = MAX_BLOCK_SIZE;
        bool blocking = true;
        BackendPtr backend;                // null: the default backend
        std::function<double()> clock;     // monotonic seconds; null: steady clock
        double blocking_poll_s = 0.5;      // how often a blocking open looks again
        // A core found halted is resumed at open (and every core when the
        // session is let go). False: the run state is left as it is found
        // (found_halted() tells), for a look that changes nothing.
        bool resume_halted = true;
    };

    SWDProbeDriver();
    explicit SWDProbeDriver(Options options);
    ~SWDProbeDriver() override;

    std::string_view class_name() const override { return "SWDProbeDriver"; }
    void open() override;
    void configure(const ipc::CmdConfigure& cmd) override;
    ReadResult read_chunk(StopEvent& stop) override;
    void read_chunk_into(StopEvent& stop, ReadResult& into) override;
    void write_memory(int core_id, std::uint32_t address, std::string_view raw_bytes) override;
    // Reads the words the bytes lie in, merges the masked bits into them and
    // writes the bytes back, all within this cycle's drain.
    void update_memory(int core_id, std::uint32_t address, std::string_view raw_bytes, std::string_view mask) override;
    void reset_target(int core_id = 0) override;
    void close() override;

    // Target operations on the open session.
    std::string target_type() const;
    std::vector<probe::FlashRange> flash_ranges();
    std::vector<std::uint8_t> read_memory(std::uint32_t address, std::uint32_t size, int core_id = 0);

    const std::map<int, std::vector<MemoryReadBlock>>& blocks() const { return blocks_; }
    // The open debug session, null when closed.
    probe::ProbeSession* session() const { return session_.get(); }
    // Whether core 0 was halted when the session was opened.
    bool found_halted() const { return found_halted_; }

private:
    std::unique_ptr<probe::ProbeSession> open_session(const std::string& target);
    void log_probe_information();
    // The core's watched words, in configuration order, into out.
    void read_core_words(const ipc::CoreConfig& core, std::vector<std::uint32_t>& out);
    // Writes the bytes and logs what was written.
    void write_bytes_logged(int core_id, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    double now() const;

    Options options_;
    BackendPtr backend_;
    std::unique_ptr<probe::ProbeSession> session_;
    bool throttle_ = true;
    int sample_rate_ = 1000;
    std::vector<ipc::CoreConfig> cores_;
    BlockCoalescingOptimizer optimizer_;
    std::map<int, std::vector<MemoryReadBlock>> blocks_;
    // Per core, worked out once when configured: the block requests and,
    // for each watched address in order, its block and byte offset there.
    struct Slot {
        std::size_t block = 0;
        std::uint32_t offset = 0;
    };
    struct CoreReads {
        std::vector<probe::BlockRequest> requests;
        std::vector<Slot> places;
    };
    std::map<int, CoreReads> reads_;
    // The words of one core's blocks, kept from cycle to cycle.
    std::vector<std::vector<std::uint32_t>> block_words_;
    std::optional<std::string> last_read_error_;
    bool found_halted_ = false;
    std::optional<double> all_fail_since_;
};

}  // namespace kelvara::acquisition::drivers
