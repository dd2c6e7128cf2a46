/*
 * Starts one acquisition process per attached probe and owns the shared-memory segments and queues
 * that connect it to this program. Attaching creates these objects, starts the process and only
 * then enters the handle into the locked table; commands look the handle up and queue a record for
 * the process. Detaching takes the handle out of the table, asks the process to end, kills it if
 * it does not, and removes the objects. A watcher thread polls the processes and posts a loss
 * notice into the data queues when one ends unexpectedly. The handle's end_reported flag keeps the
 * watcher and a detach from both treating the same end as news.
 */
#include "services/probe_manager.h"

#include "acquisition/child_entry.h"
#include "acquisition/drivers/factory.h"
#include "acquisition/process.h"
#include "services/log_router.h"
#include "shared/program/error_chain.h"
#include "shared/program/errors.h"
#include "shared/program/log.h"
#include "shared/threading/event_bus.h"

#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>

namespace kelvara::services {
namespace {

const log::Logger& probe_manager_logger() {
    static const auto log = log::get_logger("core.probe_manager");
    return log;
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The pid in "<SHM_PREFIX>_<pid>_...", or absent for any other name.
std::optional<pid_t> instance_pid(std::string_view name) {
    const std::string head = std::string(ipc::SHM_PREFIX) + "_";
    if (!name.starts_with(head)) return std::nullopt;
    name.remove_prefix(head.size());
    const auto underscore = name.find('_');
    // Rejects an empty pid part and a name that has no second underscore.
    if (underscore == 0 || underscore == std::string_view::npos) return std::nullopt;
    pid_t pid = 0;
    const auto digits = name.substr(0, underscore);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The whole part must be a positive number: "4242" passes, while "42a" stops before its end,
    // "-5" is not positive, and a value too large for pid_t sets ec.
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

UnknownProbeError::UnknownProbeError(int probe_id) : LookupError(fmt::format("No probe {} is attached", probe_id)) {}

// Members are built in the order the class declares them, not in the order listed here. The
// configuration, the segment and the transport must therefore be declared before the queue and the
// ring that refer to them. The slot size is read from the config member, because cfg has been
// moved from.
CoreHandle::CoreHandle(ipc::CoreConfig cfg, ipc::SharedSegment segment,
                       std::shared_ptr<ipc::InterprocessTransport> transport)
    : config(std::move(cfg)),
      shm(std::move(segment)),
      data_transport(std::move(transport)),
      data_q(*data_transport),
      ring(shm.data(), shm.size(), config.slot_size(), ipc::N_SLOTS) {}

ProbeManager::ProbeManager(EventBus* bus, LogRouter* router, ProbeManagerOptions options)
    : bus_(bus), router_(router), options_(std::move(options)) {
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(options_.executable, ec);
    // If the path cannot be resolved, the given one stays in use.
    if (!ec) options_.executable = resolved;
    if (options_.child_selector.empty()) options_.child_selector = {std::string(acquisition::CHILD_ARGUMENT)};
    // A default is installed so that detach_probe can call the function without testing it.
    if (!options_.reset_probe_link) {
        options_.reset_probe_link = [](const std::optional<std::string>& uid) {
            probe_manager_logger().debug("No link repair available for probe {}", uid.value_or("(any)"));
        };
    }
    const int removed = remove_stale_objects();
    if (removed > 0) probe_manager_logger().info("Removed {} shared-memory object(s) left by earlier runs", removed);
    // Started last, since the thread reads the options and the table at once.
    watcher_ = NamedThread("ProbeWatch", [this] { watch(); });
}

ProbeManager::~ProbeManager() {
    // The watcher ends before the probes are detached, so it no longer touches the handles during
    // shutdown. The bus and the router, when given, must still exist here, because detaching uses
    // them.
    watch_stop_.set();
    watcher_.join();
    try {
        shutdown_all();
    } catch (...) {
    }
}

void ProbeManager::watch() {
    while (!watch_stop_.wait_for(options_.watch_interval)) check_processes();
}

// Makes one pass over the attached probes. It only reports an ended process: the handle stays in
// the table, and its segments and queues stay in place, until detach_probe is called.
void ProbeManager::check_processes() {
    std::vector<std::shared_ptr<ProbeHandle>> handles;
    {
        // Copying the shared pointers keeps the lock short and keeps each handle alive if another
        // thread detaches the probe during the pass.
        const auto attached = attached_.lock();
        for (const auto& [id, h] : attached->handles) handles.push_back(h);
    }
    for (const auto& h : handles) {
        if (h->end_reported.load()) continue;
        // A zero timeout only polls; no status means that the process still runs.
        const auto status = h->proc.wait_for(std::chrono::milliseconds(0));
        if (!status) continue;
        // The exchange decides a race with detach_probe, which may have set the flag since the
        // test above.
        if (h->end_reported.exchange(true)) continue;  // reported, or being detached
        if (status->exited && status->code == acquisition::START_FAILURE_STATUS) continue;  // reported by the process
        const std::string how = status->exited ? fmt::format("exit status {}", status->code)
                                               : fmt::format("killed by signal {}", status->signal);
        const std::string reason = fmt::format("Acquisition process ended unexpectedly ({})", how);
        probe_manager_logger().error("Probe {}: {}", h->probe_id, reason);
        for (const auto& [core_id, core] : h->cores) {
            try {
                // The notice travels through the queue that also announces the chunks, so the
                // reader meets it after those already queued. try_put keeps a full queue from
                // blocking the watcher.
                if (!core->data_q.try_put(ipc::ProbeLost{0, core_id, reason}))
                    probe_manager_logger().warning("Could not post ProbeLost: data queue of core {} is full", core_id);
            } catch (const std::exception& e) {
                probe_manager_logger().warning("Could not post ProbeLost: {}", describe_error_chain(e));
            }
        }
    }
}

std::string ProbeManager::segment_name(int probe_id, int core_id) const {
    return ipc::shm_name(probe_id, core_id, options_.name_prefix);
}

std::string ProbeManager::queue_name(int probe_id, std::string_view what) const {
    // Probe 3 with "ctrl" gives "<prefix>_p3_ctrl"; its data queue for core 0 is
    // "<prefix>_p3_c0_data".
    return fmt::format("{}_p{}_{}", options_.name_prefix, probe_id, what);
}

// Deletes objects whose names carry the pid of a program that no longer exists, and returns how
// many were deleted. Names of another form are left alone, and a directory that cannot be read
// ends the loop without an error.
int ProbeManager::remove_stale_objects(const std::filesystem::path& shm_dir) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(shm_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        const auto pid = instance_pid(name);
        if (!pid || *pid == ::getpid()) continue;
        // Signal 0 delivers nothing and only tests whether the pid exists. Only ESRCH proves it is
        // gone; EPERM, for example, means a process that belongs to another user.
        if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;  // that program still runs
        std::error_code rm;
        if (std::filesystem::remove(it->path(), rm)) ++removed;
    }
    return removed;
}

int ProbeManager::attach_probe(const std::string& source_id, const ipc::CmdConfigure& cmd_configure,
                               const std::optional<DebugAdapter>& adapter) {
    // The id is taken under the lock, so concurrent attaches get different ones. A failed attach
    // uses up its id.
    const int probe_id = attached_.lock()->next_id++;
    auto handle = std::make_shared<ProbeHandle>();
    handle->probe_id = probe_id;
    handle->source_id = source_id;
    handle->process_name = fmt::format("acq-probe{}", probe_id);

    acquisition::AcquisitionArgs args;
    args.parent_pid = ::getpid();
    args.source_id = source_id;
    args.config = cmd_configure;
    args.adapter = adapter;
    // Names are added only after the object was created, so the cleanup below removes just what
    // this call made.
    std::vector<std::string> queues;
    std::vector<std::string> segments;
    try {
        args.ctrl_queue = queue_name(probe_id, "ctrl");
        args.log_queue = queue_name(probe_id, "log");
        handle->ctrl_transport = ipc::InterprocessTransport::create(args.ctrl_queue, ipc::CONTROL_QUEUE_CAPACITY);
        queues.push_back(args.ctrl_queue);
        handle->log_transport = ipc::InterprocessTransport::create(args.log_queue, ipc::LOG_QUEUE_CAPACITY);
        queues.push_back(args.log_queue);
        for (const auto& core : cmd_configure.cores) {
            // Tested before anything is created for the core, since a second entry would ask for
            // the same names again.
            if (handle->cores.contains(core.core_id))
                throw ValueError(fmt::format("Core {} is configured twice", core.core_id));
            const auto data_name = queue_name(probe_id, fmt::format("c{}_data", core.core_id));
            std::shared_ptr<ipc::InterprocessTransport> data =
                ipc::InterprocessTransport::create(data_name, ipc::DATA_QUEUE_CAPACITY);
            queues.push_back(data_name);
            const auto shm = segment_name(probe_id, core.core_id);
            auto segment = ipc::SharedSegment::create(shm, ipc::compute_shm_size(core.slot_size()));
            segments.push_back(shm);
            handle->cores.emplace(core.core_id, std::make_shared<CoreHandle>(core, std::move(segment), data));
            args.shm_names[core.core_id] = shm;
            args.data_queues[core.core_id] = data_name;
        }
        // The process name serves as argv[0]; the selector follows, then the encoded arguments.
        std::vector<std::string> argv{handle->process_name};
        argv.insert(argv.end(), options_.child_selector.begin(), options_.child_selector.end());
        const auto own = acquisition::encode_process_arguments(args);
        argv.insert(argv.end(), own.begin(), own.end());
        // Started last, when the queues and segments named in its arguments exist.
        handle->proc = ChildProcess::start(options_.executable, argv);
    } catch (...) {
        for (const auto& s : segments) ipc::SharedSegment::remove(s);
        for (const auto& q : queues) ipc::InterprocessTransport::remove(q);
        throw;
    }
    // Other threads can find the probe only from here on, so they never see a half-built handle.
    attached_.lock()->handles[probe_id] = handle;
    if (router_ != nullptr) router_->add_probe(probe_id, handle->log_transport);
    if (bus_ != nullptr) emit bus_->probe_attached(probe_id);
    probe_manager_logger().info("Probe {} attached (source={})", probe_id, source_id);
    return probe_id;
}

// Returns null for an unknown id. The shared pointer keeps the handle usable even if the probe is
// detached meanwhile.
std::shared_ptr<ProbeHandle> ProbeManager::find(int probe_id) const {
    const auto attached = attached_.lock();
    const auto it = attached->handles.find(probe_id);
    return it == attached->handles.end() ? nullptr : it->second;
}

// Finds and erases under one lock, so of two threads detaching the same probe one gets the handle
// and the other gets UnknownProbeError.
std::shared_ptr<ProbeHandle> ProbeManager::take(int probe_id) {
    auto attached = attached_.lock();
    const auto it = attached->handles.find(probe_id);
    if (it == attached->handles.end()) throw UnknownProbeError(probe_id);
    auto handle = std::move(it->second);
    attached->handles.erase(it);
    return handle;
}

// Returning normally means the command was queued, not that the process has carried it out. A
// queue that stays full for 100 ms raises QueueError.
void ProbeManager::send_command(int probe_id, const ipc::ControlRecord& command) {
    const auto handle = find(probe_id);
    if (!handle) throw UnknownProbeError(probe_id);
    ipc::ControlQueue queue(*handle->ctrl_transport);
    if (!queue.put(command, std::chrono::milliseconds(100)))
        throw ipc::QueueError(fmt::format("Control queue of probe {} is full", probe_id));
}

void ProbeManager::write_memory(int probe_id, int core_id, std::uint32_t address, std::string raw_bytes,
                                std::string mask) {
    // Taken first, because the bytes are moved into the command before the log line needs their
    // number.
    const auto count = raw_bytes.size();
    send_command(probe_id, ipc::CmdWriteMemory{core_id, address, std::move(raw_bytes), std::move(mask)});
    probe_manager_logger().info("Probe {} core {}: queued write of {} byte(s) to 0x{:08X}", probe_id, core_id, count,
                                address);
}

void ProbeManager::reset_target(int probe_id, int core_id) {
    send_command(probe_id, ipc::CmdResetTarget{core_id});
    probe_manager_logger().info("Probe {} core {}: queued target reset", probe_id, core_id);
}

// Blocks for up to the shutdown wait, plus the kill wait if the process has to be killed. Throws
// UnknownProbeError if the probe is not attached, or no longer is.
void ProbeManager::detach_probe(int probe_id) {
    const auto handle = take(probe_id);

    handle->end_reported.store(true);  // its end is expected from now on
    const auto start = std::chrono::steady_clock::now();
    try {
        ipc::ControlQueue queue(*handle->ctrl_transport);
        // Does not wait for space: if the command cannot be sent, the timed wait and the kill
        // below still end the process.
        if (!queue.try_put(ipc::CmdShutdown{}))
            probe_manager_logger().warning("Probe {}: control queue full, shutdown command not sent", probe_id);
    } catch (const std::exception& e) {
        probe_manager_logger().warning("Probe {}: could not send the shutdown command: {}", probe_id,
                                       describe_error_chain(e));
    }
    const bool ended = handle->proc.wait_for(options_.shutdown_wait).has_value();
    // Covers the shutdown wait alone; time spent on a kill is not included.
    const double join_ms = elapsed_ms(start);

    bool killed = false;
    if (!ended) {
        handle->proc.kill();
        handle->proc.wait_for(options_.kill_wait);
        killed = true;
        // A killed process never released its probe: repair the link.
        if (acquisition::drivers::is_probe_source(handle->source_id)) {
            try {
                options_.reset_probe_link(acquisition::drivers::probe_unique_id(handle->source_id));
            } catch (const std::exception& e) {
                probe_manager_logger().warning("Probe {}: link repair failed: {}", probe_id, describe_error_chain(e));
            }
        }
    }

    // The names are removed only after the process was given time to end or was killed, as it
    // works with these objects until then.
    for (const auto& [core_id, core] : handle->cores) {
        ipc::SharedSegment::remove(segment_name(probe_id, core_id));
        ipc::InterprocessTransport::remove(handle->cores.at(core_id)->data_transport->name());
    }
    ipc::InterprocessTransport::remove(handle->ctrl_transport->name());
    ipc::InterprocessTransport::remove(handle->log_transport->name());

    // Comes after the process's end, so that the forwarder's final pass can pick up the last lines
    // it wrote. The forwarder shares ownership of the log transport.
    if (router_ != nullptr) router_->remove_probe(probe_id);
    if (bus_ != nullptr) emit bus_->probe_detached(probe_id);
    probe_manager_logger().info("Probe {} detached  (proc.join {:.0f} ms, killed={})", probe_id, join_ms,
                                killed ? "True" : "False");
}

void ProbeManager::shutdown_all() {
    // Works on a copy of the ids, because detach_probe locks and changes the table itself. Probes
    // are detached one after another, so their waits add up.
    for (const int id : attached_ids()) {
        try {
            detach_probe(id);
        } catch (const UnknownProbeError&) {
            // detached meanwhile by another thread
        }
    }
}

std::shared_ptr<ProbeHandle> ProbeManager::handle(int probe_id) const { return find(probe_id); }

std::vector<int> ProbeManager::attached_ids() const {
    const auto attached = attached_.lock();
    std::vector<int> ids;
    for (const auto& [id, h] : attached->handles) ids.push_back(id);
    return ids;
}

// The answer holds only for the moment of the call; another thread may attach or detach right
// after it.
bool ProbeManager::any_attached() const { return !attached_.lock()->handles.empty(); }

}  // namespace kelvara::services
