/*
 * Runs a trace from start to stop and forwards target operations to the services given at
 * construction. A start resolves the addresses to sample, launches an acquisition process, waits
 * for every core to report, opens the capture, and then hands the cores to the processing thread.
 * A stop lets go in the opposite direction: processing first, then the process, then the capture
 * file. A registry for the core must exist before a start. Registries, debug adapters and the last
 * capture path sit behind one lock, because worker threads call in here too.
 */
#include "services/session.h"

#include "acquisition/drivers/source_id.h"
#include "acquisition/drivers/base.h"
#include "shared/records/bitfield_codec.h"
#include "shared/program/error_chain.h"
#include "shared/program/errors.h"
#include "shared/threading/event_bus.h"
#include "shared/program/log.h"
#include "shared/threading/thread_contract.h"
#include "shared/records/value_codec.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <thread>

namespace kelvara::services {
namespace {

// The logger is fetched on first use. C++ initialises a function-local static once even when
// threads race for it, which matters because stops and target operations log from worker threads.
const auto& session_logger() {
    static const auto log = kelvara::log::get_logger("core.session");
    return log;
}

// The longest a Start waits for the acquisition process to report that it
// opened its source; opening a probe through OpenOCD gives up well before.
constexpr auto CONNECT_WAIT = std::chrono::seconds(30);
// The deadline is looked at between polls, so a wait can overrun CONNECT_WAIT by about one poll.
constexpr auto CONNECT_POLL = std::chrono::milliseconds(50);
constexpr auto WRITER_STOP_WAIT = std::chrono::milliseconds(3000);
// How long a Stop waits for the capture writer to close the run's file.
constexpr auto CAPTURE_CLOSE_WAIT = std::chrono::milliseconds(5000);

// The escapes are the UTF-8 bytes of a dash. A hex escape runs on over any hex digits that follow
// it, so the space after \x94 has to stay.
constexpr const char* PROBE_ATTACHED_STOP = "a probe is attached \xE2\x80\x94 stop acquisition first";
constexpr const char* PROBE_ATTACHED_RESET = "a probe is attached \xE2\x80\x94 reset through it instead";

// Waits for the first notice of every core of a new acquisition process:
// ProbeOpened once it has opened its source, ProbeLost when it could not.
void await_connection(const std::string& source_id, const ProbeHandle& handle) {
    // One deadline covers all cores together: if the first core reports after 20 s, the second has
    // 10 s left, not another 30.
    const auto deadline = std::chrono::steady_clock::now() + CONNECT_WAIT;
    for (const auto& [core_id, core] : handle.cores) {
        std::optional<ipc::DataRecord> record;
        while (!record) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw ProbeConnectError(source_id, fmt::format("the acquisition process did not connect within {} s",
                                                               CONNECT_WAIT.count()));
            }
            // An empty result is a poll that timed out, and the loop goes round again. The same
            // queue is given to the processing thread later, so one record per core is taken here
            // and what follows stays for that thread.
            record = core->data_q.get(CONNECT_POLL);
        }
        // The first record of a core decides. ProbeOpened moves on to the next core, and anything
        // else ends the wait with an error, even if other cores have already opened.
        if (std::holds_alternative<ipc::ProbeOpened>(*record)) continue;
        if (const auto* lost = std::get_if<ipc::ProbeLost>(&*record)) throw ProbeConnectError(source_id, lost->reason);
        throw ProbeConnectError(source_id, fmt::format("the acquisition process sent {} before it connected",
                                                       acquisition::drivers::record_type_name(*record)));
    }
}

}  // namespace

ProbeConnectError::ProbeConnectError(const std::string& source_id, std::string reason)
    : Error("Could not connect to " + source_id), source_id_(source_id), reason_(std::move(reason)) {
    // The cause is built from reason_, since the parameter has been moved from by now. The message
    // names the source alone; the reason reaches the log through the error chain.
    set_cause(std::make_exception_ptr(Error(reason_)));
}

Session::Session(AppConfig config, std::shared_ptr<logging_setup::RotatingFileSink> file_handler,
                 SessionOptions options)
    : config_(std::move(config)),
      target_(std::move(options.target)),
      bus_(options.bus ? options.bus : &event_bus()) {
    // The order below follows the dependencies: the probe manager takes a raw pointer to the log
    // router, and the writer and the processing thread share the capture queue. Members are
    // destroyed in reverse order of declaration, so the router also outlives the probe manager.
    assert_ui_thread();
    log_router_ = std::make_unique<LogRouter>(bus_, std::move(file_handler));
    log_router_->start();
    capture_queue_ = std::make_shared<storage::CaptureQueue>(storage::CAPTURE_QUEUE_CAPACITY);
    writer_ = std::make_unique<storage::HDF5Writer>(capture_queue_);
    probe_manager_ = std::make_unique<ProbeManager>(bus_, log_router_.get(), std::move(options.probe_manager));
    processing_ = std::make_unique<processing::ProcessingThread>(bus_, capture_queue_);
    session_logger().info("Session initialised");
}

// shutdown() checks its thread before it looks at the flag, so a Session has to be destroyed on
// the user-interface thread even when it was shut down earlier.
Session::~Session() { shutdown(); }

// Looks up with find() because operator[] would add an empty slot for an unknown core. The caller
// gets null in that case, otherwise a shared pointer that keeps the registry alive after the lock
// is released.
std::shared_ptr<ChannelRegistry> Session::registry(int core_id) const {
    const auto shared = shared_.lock();
    const auto it = shared->registries.find(core_id);
    return it == shared->registries.end() ? nullptr : it->second;
}

std::shared_ptr<ChannelRegistry> Session::ensure_registry(int core_id) {
    assert_ui_thread();
    const auto shared = shared_.lock();
    // operator[] leaves a null slot for a new core, which is filled under the same lock, so
    // registry() cannot hand out a half-made entry. Later calls for the core return the same
    // registry.
    auto& slot = shared->registries[core_id];
    if (!slot) slot = std::make_shared<ChannelRegistry>(core_id);
    return slot;
}

HealthMap Session::load_elf(const std::string& path, int core_id) {
    assert_ui_thread();
    // The lock is released when ensure_registry() returns, so loading a large ELF does not block
    // other threads that need shared_. If the load throws, nothing is applied, but the core keeps
    // its registry.
    const auto reg = ensure_registry(core_id);
    HealthMap health = reg->load_elf(path);
    reg->apply_pending_elf({});
    return health;
}

void Session::refresh_calc(int core_id) {
    assert_ui_thread();
    processing_->refresh_calc(core_id);
}

std::vector<acquisition::drivers::ProbeInfo> Session::list_probes() {
    // Unlike the other target operations this one has no check for an attached probe, so probes
    // can be listed during a run.
    require_service(static_cast<bool>(target_.discover_probes), "probe discovery");
    return target_.discover_probes();
}

void Session::set_debug_adapters(std::vector<DebugAdapter> adapters) {
    assert_ui_thread();
    // The service gets a copy before the list is moved into shared_; the other way round it would
    // receive an emptied list. Without a service the list is still stored, because
    // start_acquisition() looks adapters up there.
    if (target_.set_debug_adapters) target_.set_debug_adapters(adapters);
    shared_.lock()->adapters = std::move(adapters);
}

storage::ChannelMeta capture_channel_meta(const ChannelRegistry& registry) {
    storage::ChannelMeta meta;
    for (const ChannelPtr& ch : registry.active_channels()) {
        // Entries are keyed by qualified name, so a second active channel of the same name
        // replaces the first. A channel without a resolved source keeps its alias and colour but
        // gets no dtype.
        storage::ChannelMetaEntry entry;
        entry.alias = ch->alias;
        entry.color = ch->color;
        if (ch->source) entry.dtype = std::string(symbol_type_name(ch->source->symbol.type));
        meta[ch->qualified_name] = std::move(entry);
    }
    return meta;
}

int Session::start_acquisition(const std::string& source_id, int sample_rate, const StartOptions& options) {
    // Everything that can be refused cheaply, a missing registry or an empty address list, is
    // refused before a process exists. From attach_probe() until the connection stands, a failure
    // has to detach the probe again.
    assert_ui_thread();
    const int core_id = options.core_id;
    const auto reg = registry(core_id);
    if (!reg)
        throw StateError(fmt::format("load_elf() must be called for core {} before start_acquisition()", core_id));
    // Addresses given in the options replace the registry's list altogether. An explicitly empty
    // list does not fall back to the registry; it is refused below like an empty registry.
    const std::vector<std::uint64_t> addresses = options.addresses ? *options.addresses : reg->addresses();
    if (addresses.empty())
        throw ValueError(
            "No active channels in the registry \xE2\x80\x94 add at least one healthy channel before starting "
            "acquisition");
    std::vector<std::string> shown;
    for (const auto a : addresses) shown.push_back(fmt::format("0x{:x}", a));
    session_logger().info("Resolved {} address(es) from the registry: [{}]", addresses.size(), fmt::join(shown, ", "));

    // The processing thread gets the registry before add_probe() hands it the cores, so the
    // channels are in place when the first samples reach it.
    processing_->set_registry(reg, core_id);

    ipc::CmdConfigure configure;
    configure.sample_rate = sample_rate;
    ipc::CoreConfig core;
    core.core_id = core_id;
    for (const auto a : addresses) core.addresses.push_back(static_cast<std::uint32_t>(a));
    core.n_samples = options.n_samples;
    configure.cores.push_back(core);
    // Pacing is off only when the caller asked for that and the source is an emulator:
    // throttle=false gives false for "emulator:x" but true for a "swd:" source.
    configure.throttle = options.throttle || !source_id.starts_with("emulator:");

    // A user-defined adapter travels with the acquisition process's arguments.
    std::optional<DebugAdapter> adapter;
    // The matching adapter is copied out, so the lock is gone before the process is launched. With
    // no match the optional stays empty and the source id goes out alone.
    if (acquisition::drivers::is_probe_source(source_id)) {
        const auto unique_id = acquisition::drivers::probe_unique_id(source_id);
        const auto shared = shared_.lock();
        for (const auto& a : shared->adapters) {
            if (unique_id && a.id == *unique_id) adapter = a;
        }
    }
    const int probe_id = probe_manager_->attach_probe(source_id, configure, adapter);
    const auto handle = probe_manager_->handle(probe_id);
    // A start that never connected leaves nothing behind: no process, no
    // capture file, and the last run's capture stays the last one.
    try {
        if (!handle) throw ProbeConnectError(source_id, "the acquisition process went away at once");
        await_connection(source_id, *handle);
    } catch (const std::exception& e) {
        session_logger().error("Acquisition not started on {}: {}", source_id, describe_error_chain(e));
        // A failing detach is logged and swallowed here. Once this inner handler has ended, the
        // bare throw below passes on the original connection error, which is the one the user
        // needs.
        try {
            probe_manager_->detach_probe(probe_id);
        } catch (const std::exception& detach_failure) {
            session_logger().warning("Probe {}: {}", probe_id, describe_error_chain(detach_failure));
        }
        throw;
    }

    // The slots the process fills meanwhile wait in the ring for the
    // processing thread, which takes the probe once the capture exists.
    const auto path = writer_->start_capture(capture_channel_meta(*reg), options.workspace_json, reg->elf_path().value_or(""),
                                             options.capture_dir.value_or(std::filesystem::path{}));
    shared_.lock()->last_capture = path;
    session_logger().info("Capture file: {}", path.string());
    // Queue and ring are passed as pointers into the core handle. That is why stop_acquisition()
    // takes the probe out of processing before it detaches it.
    std::map<int, processing::AttachedCore> cores;
    for (const auto& [id, core_handle] : handle->cores)
        cores[id] = processing::AttachedCore{core_handle, &core_handle->data_q, core_handle->config, &core_handle->ring};
    processing_->add_probe(probe_id, cores);
    session_logger().info("Acquisition started on probe {}", probe_id);
    return probe_id;
}

std::optional<std::filesystem::path> Session::last_capture_path() const { return shared_.lock()->last_capture; }

void Session::stop_acquisition(int probe_id) {
    // An unknown id is refused before anything is touched. After that the order counts: processing
    // lets go of the queue and ring, then the process is detached, and the capture is closed last.
    // A close that takes too long is logged, not thrown.
    if (!probe_manager_->handle(probe_id)) throw LookupError(fmt::format("probe {} is not attached", probe_id));
    processing_->remove_probe(probe_id);
    probe_manager_->detach_probe(probe_id);
    // The file is locked until the writer has closed it: a Stop returns only
    // then, so whatever the window offers next (review, export, a backfill
    // from the last run) can open it.
    if (!writer_->close_capture(CAPTURE_CLOSE_WAIT))
        session_logger().warning("The capture writer did not close the capture within {} ms",
                                 CAPTURE_CLOSE_WAIT.count());
    session_logger().info("Acquisition stopped on probe {}", probe_id);
}

void Session::reset_target(int probe_id, int core_id) {
    assert_ui_thread();
    if (!probe_manager_->handle(probe_id)) throw LookupError(fmt::format("probe {} is not attached", probe_id));
    probe_manager_->reset_target(probe_id, core_id);
}

// Looks at every probe of the session, not just the source the caller names: a run on one probe
// also blocks these operations on another.
void Session::require_no_probe(const char* what) const {
    if (probe_manager_->any_attached()) throw StateError(what);
}

// Calling an empty std::function would throw std::bad_function_call. Checking first gives the user
// a StateError that names the operation.
void Session::require_service(bool present, const char* name) const {
    if (!present) throw StateError(fmt::format("{} is not available", name));
}

void Session::reset_unattached_target(const std::string& source_id) {
    // An id that is absent is passed on as it is and means any probe.
    const auto unique_id = acquisition::drivers::probe_unique_id(source_id);
    require_no_probe(PROBE_ATTACHED_RESET);
    require_service(static_cast<bool>(target_.reset_probe_target), "target reset");
    target_.reset_probe_target(unique_id);
    session_logger().info("Target reset on {} (no acquisition running)", source_id);
}

target::TargetInfo Session::read_target_info(const std::string& source_id) {
    require_no_probe(PROBE_ATTACHED_STOP);
    require_service(static_cast<bool>(target_.read_target_info), "target information");
    return target_.read_target_info(source_id);
}

flash::FlashResult Session::flash_target(const std::string& source_id, const std::string& elf_path,
                                         const FlashRequest& request) {
    require_no_probe(PROBE_ATTACHED_STOP);
    require_service(static_cast<bool>(target_.flash_target), "target programming");
    return target_.flash_target(source_id, elf_path, request);
}

flash::FlashComparison Session::compare_target(const std::string& source_id, const std::string& elf_path,
                                               const flash::StageProgress& progress, const flash::StopQuery& stop) {
    require_no_probe(PROBE_ATTACHED_STOP);
    require_service(static_cast<bool>(target_.compare_target), "target comparison");
    return target_.compare_target(source_id, elf_path, progress, stop);
}

std::vector<std::string> Session::available_targets() {
    // A missing service yields an empty list here instead of an error, so a caller can fill a
    // choice list without handling exceptions.
    return target_.available_targets ? target_.available_targets() : std::vector<std::string>{};
}

void Session::write_channel_value(int probe_id, const Channel& channel, const std::string& text, int core_id,
                                  const std::string& base) {
    assert_ui_thread();
    if (!channel.source) throw ValueError("channel has no resolved source to write");
    const ChannelSource& src = *channel.source;
    std::optional<std::uint64_t> current;
    // Memory is written in whole bytes, so a bit field needs the current value of its surrounding
    // storage before it can be encoded. Plain variables skip this and can be written without a
    // sample.
    if (src.bitfield) {
        std::uint64_t raw = 0;
        const auto words = read_words(src.read_address, src.read_size);
        for (std::size_t k = 0; k < words.size(); ++k) {
            const auto word = processing_->get_last_raw(probe_id, core_id, words[k]);
            if (!word)
                throw ValueError(
                    "no recent sample for this bitfield yet \xE2\x80\x94 start acquisition and wait for a value "
                    "before editing");
            // The first word supplies the lowest bits: words 0x11223344 and 0x55667788 give
            // 0x5566778811223344. The cast comes before the shift because shifting a 32-bit value
            // by 32 is undefined.
            raw |= static_cast<std::uint64_t>(*word) << (32 * k);
        }
        current = raw;
    }
    const auto bytes = encode_value(text, src, current, base);
    // A bit field's bytes carry the other bits of its storage as last
    // sampled; the mask has the driver keep those bits as the target holds
    // them when the write lands, so that writes to other fields of the same
    // word issued before the next sample are not undone.
    std::string mask;
    if (src.bitfield) {
        const auto field = bitfield_mask(bytes.size(), *src.bitfield);
        mask.assign(field.begin(), field.end());
    }
    // The text is encoded before this check, so input that cannot be encoded is reported even when
    // the probe is gone, and nothing is queued in either case.
    if (!probe_manager_->handle(probe_id)) throw LookupError(fmt::format("probe {} is not attached", probe_id));
    // The string is built from iterators because the data may hold zero bytes: a 32-bit 1 has
    // three of them, and a C string would end at the first.
    probe_manager_->write_memory(probe_id, core_id, static_cast<std::uint32_t>(src.read_address),
                                 std::string(bytes.begin(), bytes.end()), std::move(mask));
    std::string hex;
    for (const auto b : bytes) hex += fmt::format("{:02x}", b);
    session_logger().info("Wrote {} = '{}' ({}) to 0x{:08X}", src.symbol.qualified_name, text, hex, src.read_address);
}

void Session::shutdown() {
    assert_ui_thread();
    // The exchange lets one call through, so the destructor does nothing more after an explicit
    // shutdown.
    if (shut_down_.exchange(true)) return;
    session_logger().info("Session shutting down");
    // Work stops from the source towards the file: processing lets go of the probes, their
    // processes end, the processing thread stops, and then the writer is told to finish. Stopping
    // the writer sooner would lose samples still on their way. The log router goes last so that
    // messages from these steps still get through.
    for (const int id : probe_manager_->attached_ids()) processing_->remove_probe(id);
    probe_manager_->shutdown_all();
    processing_->stop();
    writer_->stop_capture();
    // The writer's stop drops what is still queued: let it take the last
    // samples and the close first.
    const auto deadline = std::chrono::steady_clock::now() + WRITER_STOP_WAIT;
    // A writer that is no longer running would never empty the queue, so the loop gives up on that
    // too. The drain and the stop below have 3 s each, about 6 s together at worst.
    while (capture_queue_->size() > 0 && writer_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    writer_->stop(WRITER_STOP_WAIT);
    log_router_->stop();
}

}  // namespace kelvara::services
