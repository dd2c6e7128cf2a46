#pragma once
// What the main window needs from the acquisition session: the probe scan,
// the acquisition lifecycle, the target operations run on worker threads, the
// channel registries, the event bus the back end reports through, the capture
// this session recorded (for the title) and the ordered shut-down at close.
// An adapter over the back end's session implements it; tests use a fake.
//
// The target operations hand the back end's own records through unchanged
// (the window passes them whole to the reports that show them): the target
// information, the programming result and the flash comparison. Only the
// probe list becomes window records, because the picker works in Qt strings.
#include "core/flash/flash_compare.h"
#include "core/target/target_info.h"
#include "core/variables/channel_registry.h"
#include "services/target_options.h"
#include "shared/target/debug_adapter.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {
class EventBus;
}

namespace kelvara::ui {

// One connected debug probe as the probe scan reports it.
struct ProbeInfo {
    QString unique_id;
    QString description;
    QString vendor_name;
    QString product_name;
    bool accessible = true;
    bool adapter = false;  // a user-defined debug adapter (its description is its name)

    // "swd:" + the unique id: the probe picker's source id.
    QString source_id() const { return QStringLiteral("swd:") + unique_id; }
    // An adapter's name; else the description, the product name or "SWD
    // probe", then the unique id in parentheses and " — busy" when another
    // program holds it.
    QString label() const;
};

// What a Start hands the session besides the source and the rate.
struct AcquisitionStart {
    int core_id = 0;
    // The workspace document of the moment, embedded in the capture file.
    std::string workspace_json;
    // Ordered, de-duplicated 32-bit word addresses to sample.
    std::vector<std::uint64_t> addresses;
    // Absent: the capture writer's default folder.
    std::optional<std::filesystem::path> capture_dir;
};

// Progress of a long target operation: percent and a stage text.
using TargetProgress = std::function<void(double percent, const QString& stage)>;
// Polled by a cancellable target operation; true asks it to stop.
using StopTest = std::function<bool()>;

class SessionPort {
public:
    virtual ~SessionPort() = default;

    // The connected SWD probes; never throws (empty on failure). Called on a
    // worker thread, only while no acquisition runs (the Start guard also
    // calls it on the main thread).
    virtual std::vector<ProbeInfo> list_probes() = 0;
    // Replaces the user-defined debug adapters the scan lists beside the
    // USB probes (main thread). Sessions without a probe layer ignore them.
    virtual void set_debug_adapters(const std::vector<DebugAdapter>& adapters) { (void)adapters; }

    // Attaches the probe behind `source_id` and starts sampling; returns the
    // new probe id. Throws std::exception with a readable text on failure.
    virtual int start_acquisition(const QString& source_id, int sample_rate, const AcquisitionStart& start) = 0;
    // Detaches the probe; blocks (run on a worker thread).
    virtual void stop_acquisition(int probe_id) = 0;

    // Target operations through a probe nothing acquires from; each blocks
    // and throws std::exception on failure (run on worker threads);
    // programming and comparison throw FlashError.
    virtual void reset_unattached_target(const QString& source_id) = 0;
    // Queues a reset of the target to the acquisition process of a running
    // probe; the outcome arrives later as the bus's "target_reset". Throws
    // std::exception when the request cannot be queued.
    virtual void reset_target(int probe_id);
    virtual target::TargetInfo read_target_info(const QString& source_id) = 0;
    // The request's own progress callback is replaced by `progress` when one is given.
    virtual flash::FlashResult flash_target(const QString& source_id, const QString& elf_path,
                                            const services::FlashRequest& request, const TargetProgress& progress) = 0;
    // A comparison the stop test ended early comes back marked cancelled.
    virtual flash::FlashComparison compare_target(const QString& source_id, const QString& elf_path,
                                                  const TargetProgress& progress, const StopTest& stop_requested) = 0;
    // The device targets programming can be asked for here (main thread).
    virtual std::vector<std::string> available_targets() { return {}; }

    // The channel registry of a core, created on first use.
    virtual std::shared_ptr<ChannelRegistry> ensure_registry(int core_id = 0) = 0;
    // The bus the back end's threads report through (chunk batches, probe
    // lost, target reset, log entries, registry changes).
    virtual EventBus& bus() = 0;

    // Rebuilds the processing thread's calculated-variable engine of a core
    // from its registry (the running state of unchanged variables carries
    // over). Sessions without a processing thread have nothing to rebuild.
    virtual void refresh_calc(int core_id) { (void)core_id; }

    // Queues a write of `text`, read in the number base `base` ("bin", "oct",
    // "dec" or "hex") and encoded by the variable's type, to the variable's
    // memory through the attached probe. Nothing answers the write itself:
    // the target's next sample shows what it holds. Throws std::exception
    // with a readable text when the write cannot be queued (no such probe, a
    // variable without a memory source, a text its type cannot take, a bit
    // field with no sample to merge into yet). A session without an
    // acquisition back end cannot write.
    virtual void write_channel_value(int probe_id, const Channel& channel, const std::string& text,
                                     const std::string& base, int core_id = 0);

    // The path of this session's current or last capture file.
    virtual std::optional<QString> last_capture_path() const = 0;
    // Detaches every probe and stops the back-end threads; later calls do nothing.
    virtual void shutdown() = 0;
};

}  // namespace kelvara::ui
