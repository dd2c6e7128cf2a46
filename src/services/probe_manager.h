#pragma once
// Owns everything that exists per attached probe in the user-interface
// process: the acquisition process, its control and log queues and, per
// core, a shared-memory ring with its data queue. Probe ids are never reused
// while the program runs.
//
// Every name the manager creates starts with a per-instance prefix
// ("kelvara_<pid>" by default): two running instances never share a segment
// or a queue, and a segment left by a crashed run never blocks an attach
// (objects of instances that no longer run are removed when a manager is
// built, and a leftover of the same name is replaced).

#include "shared/ipc/child_process.h"
#include "shared/ipc/ipc.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/ipc/shared_segment.h"
#include "shared/program/errors.h"
#include "shared/target/debug_adapter.h"

#include "shared/threading/named_thread.h"
#include "shared/threading/stop_event.h"
#include "shared/threading/synchronized.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara {
class EventBus;
}

namespace kelvara::services {

class LogRouter;


// A probe id that is not attached.
class UnknownProbeError : public LookupError {
public:
    explicit UnknownProbeError(int probe_id);
};

// One configured core of an attached probe. Held by shared pointer: the
// mapping stays valid while anyone (the processing thread) holds it, even
// after detach removed the names.
struct CoreHandle {
    ipc::CoreConfig config;
    ipc::SharedSegment shm;
    std::shared_ptr<ipc::InterprocessTransport> data_transport;
    ipc::DataQueue data_q;
    ipc::RingBuffer ring;

    CoreHandle(ipc::CoreConfig cfg, ipc::SharedSegment segment,
               std::shared_ptr<ipc::InterprocessTransport> transport);
};

struct ProbeHandle {
    int probe_id = 0;
    std::string process_name;  // "acq-probe<N>"
    ChildProcess proc;
    std::shared_ptr<ipc::InterprocessTransport> ctrl_transport;
    std::shared_ptr<ipc::InterprocessTransport> log_transport;
    std::string source_id;
    std::map<int, std::shared_ptr<CoreHandle>> cores;
    // Set once the process's end was reported, or is expected (detach).
    std::atomic<bool> end_reported{false};
};

struct ProbeManagerOptions {
    // First part of every segment and queue name.
    std::string name_prefix = ipc::instance_shm_prefix();
    // The program started as the acquisition process (this executable).
    std::filesystem::path executable = "/proc/self/exe";
    // What comes between the process name and the process's own arguments;
    // tests put a test child here.
    std::vector<std::string> child_selector;  // empty: the acquisition argument
    // Repairs a probe's USB link after its process was killed ("swd:"
    // sources only); the unique id, or absent for any probe.
    std::function<void(const std::optional<std::string>& unique_id)> reset_probe_link;
    std::chrono::milliseconds shutdown_wait{3000};
    std::chrono::milliseconds kill_wait{1000};
    // How often the watcher looks for acquisition processes that ended
    // without being asked to.
    std::chrono::milliseconds watch_interval{100};
};


class ProbeManager {
public:
    // bus and router may be null.
    ProbeManager(EventBus* bus, LogRouter* router, ProbeManagerOptions options = {});
    ~ProbeManager();
    ProbeManager(const ProbeManager&) = delete;
    ProbeManager& operator=(const ProbeManager&) = delete;

    // Starts the probe's acquisition process and returns its id; does not
    // wait for the process to run. A failure is raised after every name it
    // created was removed; the id is used up all the same.
    // A user-defined debug adapter the source names is handed to the process
    // with its arguments.
    int attach_probe(const std::string& source_id, const ipc::CmdConfigure& cmd_configure,
                     const std::optional<DebugAdapter>& adapter = std::nullopt);
    // Queues a write; with a mask (one byte per byte written) only the bits
    // it selects are written, the others kept as the target holds them.
    void write_memory(int probe_id, int core_id, std::uint32_t address, std::string raw_bytes,
                      std::string mask = {});
    void reset_target(int probe_id, int core_id = 0);
    // Shutdown command, wait up to 3.0 s, else kill (plus link repair for
    // "swd:" sources); then the names are removed.
    void detach_probe(int probe_id);
    // Detaches every attached probe in attach order.
    void shutdown_all();

    // The attached probe, or null.
    std::shared_ptr<ProbeHandle> handle(int probe_id) const;
    std::vector<int> attached_ids() const;
    bool any_attached() const;

    const std::string& name_prefix() const { return options_.name_prefix; }
    std::string segment_name(int probe_id, int core_id) const;

    // Removes segments and queues named "<SHM_PREFIX>_<pid>_..." whose
    // program no longer runs; returns how many.
    static int remove_stale_objects(const std::filesystem::path& shm_dir = "/dev/shm");

    // Looks once for attached processes that ended without being asked to
    // (killed, crashed) and reports each as ProbeLost on every data queue of
    // the probe, so that the reader of the queue learns of it like of any
    // other loss. The watcher thread calls it periodically.
    void check_processes();

private:
    void watch();
    std::string queue_name(int probe_id, std::string_view what) const;
    std::shared_ptr<ProbeHandle> take(int probe_id);
    std::shared_ptr<ProbeHandle> find(int probe_id) const;
    void send_command(int probe_id, const ipc::ControlRecord& command);

    EventBus* bus_;
    LogRouter* router_;
    ProbeManagerOptions options_;
    struct Attached {
        std::map<int, std::shared_ptr<ProbeHandle>> handles;
        int next_id = 0;
    };
    Synchronized<Attached> attached_;
    StopEvent watch_stop_;
    NamedThread watcher_;  // last: started after everything it uses
};

}  // namespace kelvara::services
