#pragma once
// The back end's facade for the main window. It owns the always-on back-end
// threads (log router, capture writer, processing thread), the probe manager
// and one channel registry per core, and offers the acquisition lifecycle
// (load an ELF, start, stop), the target operations and the back end's
// shut-down. Its threads reach the user interface only through the bus.
//
// Called from the user-interface thread (the calls that change the session
// check it), except stop_acquisition,
// reset_unattached_target, read_target_info, flash_target, compare_target
// and list_probes, which the main window runs on worker threads.
#include "acquisition/drivers/swd_probe.h"
#include "core/flash/flash_compare.h"
#include "core/target/target_info.h"
#include "core/variables/channel_registry.h"
#include "core/storage/hdf5_writer.h"
#include "processing/thread.h"
#include "services/log_router.h"
#include "services/probe_manager.h"
#include "services/target_options.h"
#include "shared/program/config.h"
#include "shared/threading/synchronized.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::services {

// Target services that live with probe discovery and target programming.
// The session forwards to them while no probe is attached; an operation
// without a service fails with "<operation> is not available".
struct TargetServices {
    // Connected probes with their busy flags.
    std::function<std::vector<acquisition::drivers::ProbeInfo>()> discover_probes;
    // Resets the target through a probe; the unique id, or absent for any.
    std::function<void(const std::optional<std::string>& unique_id)> reset_probe_target;
    std::function<target::TargetInfo(const std::string& source_id)> read_target_info;
    // Throws FlashError.
    std::function<flash::FlashResult(const std::string& source_id, const std::string& elf_path,
                                     const FlashRequest& request)>
        flash_target;
    // Throws FlashError when nothing can be read.
    std::function<flash::FlashComparison(const std::string& source_id, const std::string& elf_path,
                                         const flash::StageProgress& progress, const flash::StopQuery& stop)>
        compare_target;
    // The device targets programming can be asked for on this machine.
    std::function<std::vector<std::string>()> available_targets;
    // Replaces the user-defined debug adapters the probe layer lists and opens.
    std::function<void(std::vector<DebugAdapter>)> set_debug_adapters;
};

struct SessionOptions {
    // Null: the process-wide bus.
    EventBus* bus = nullptr;
    ProbeManagerOptions probe_manager;
    TargetServices target;
};

struct StartOptions {
    int core_id = 0;
    int n_samples = 50;
    std::string workspace_json;
    // Absent: the registry's address list.
    std::optional<std::vector<std::uint64_t>> addresses;
    // Absent: the capture writer's default folder.
    std::optional<std::filesystem::path> capture_dir;
    // False, for an emulator source only: its cycles are not paced to the
    // sample rate but made as fast as the reader takes them (a stress run).
    // A probe is always paced.
    bool throttle = true;
};

// A Start whose acquisition process could not open its source: nothing was
// started and no capture was made. The text names the source; the reason is
// the process's own (also the error's cause).
class ProbeConnectError : public Error {
public:
    ProbeConnectError(const std::string& source_id, std::string reason);
    const std::string& source_id() const noexcept { return source_id_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string source_id_;
    std::string reason_;
};

// What a capture records about each active variable of the registry.
storage::ChannelMeta capture_channel_meta(const ChannelRegistry& registry);

class Session {
public:
    // Starts the log router, the capture writer and the processing thread,
    // in this order.
    Session(AppConfig config, std::shared_ptr<logging_setup::RotatingFileSink> file_handler,
            SessionOptions options = {});
    // Shuts down when that was not done.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Registries.
    std::shared_ptr<ChannelRegistry> registry(int core_id = 0) const;
    std::shared_ptr<ChannelRegistry> ensure_registry(int core_id = 0);
    // Loads and commits the ELF (no address change confirmed); returns the
    // health of every existing channel against it.
    HealthMap load_elf(const std::string& path, int core_id = 0);
    void refresh_calc(int core_id = 0);

    // Acquisition.
    std::vector<acquisition::drivers::ProbeInfo> list_probes();
    // Replaces the user-defined debug adapters: the probe scan lists them,
    // target operations open them, and an acquisition started on one hands
    // its configuration to the acquisition process.
    void set_debug_adapters(std::vector<DebugAdapter> adapters);
    // Returns the new probe id once the acquisition process has opened the
    // source (blocks its caller until then, up to 30 s); the capture file is
    // made only then. A source that could not be opened is a
    // ProbeConnectError, after the process was detached.
    int start_acquisition(const std::string& source_id, int sample_rate, const StartOptions& options = {});
    std::optional<std::filesystem::path> last_capture_path() const;
    // Blocks for up to about 4 s, plus the capture's close (up to 5 s more).
    // LookupError for an unknown probe id. Returns once the run's capture is closed (or the writer gave up), so
    // the file can be opened at once.
    void stop_acquisition(int probe_id);

    // Target operations.
    void reset_target(int probe_id, int core_id = 0);
    void reset_unattached_target(const std::string& source_id);
    target::TargetInfo read_target_info(const std::string& source_id);
    flash::FlashResult flash_target(const std::string& source_id, const std::string& elf_path,
                                    const FlashRequest& request = {});
    flash::FlashComparison compare_target(const std::string& source_id, const std::string& elf_path,
                                          const flash::StageProgress& progress = {},
                                          const flash::StopQuery& stop = {});
    // Empty without a target service.
    std::vector<std::string> available_targets();
    // Queues a memory write of the typed value; nothing answers it.
    void write_channel_value(int probe_id, const Channel& channel, const std::string& text, int core_id = 0,
                             const std::string& base = "dec");

    // The first call stops everything in order; later calls do nothing.
    void shutdown();

    ProbeManager& probe_manager() { return *probe_manager_; }
    processing::ProcessingThread& processing_thread() { return *processing_; }
    storage::HDF5Writer& capture_writer() { return *writer_; }
    const AppConfig& config() const { return config_; }

private:
    void require_no_probe(const char* what) const;
    void require_service(bool present, const char* name) const;

    AppConfig config_;
    TargetServices target_;
    EventBus* bus_;
    std::atomic<bool> shut_down_{false};
    std::unique_ptr<LogRouter> log_router_;
    std::shared_ptr<storage::CaptureQueue> capture_queue_;
    std::unique_ptr<storage::HDF5Writer> writer_;
    std::unique_ptr<ProbeManager> probe_manager_;
    std::unique_ptr<processing::ProcessingThread> processing_;
    // What the user-interface thread sets and any thread may read.
    struct Shared {
        std::map<int, std::shared_ptr<ChannelRegistry>> registries;
        std::optional<std::filesystem::path> last_capture;
        std::vector<DebugAdapter> adapters;
    };
    Synchronized<Shared> shared_;
};

}  // namespace kelvara::services
