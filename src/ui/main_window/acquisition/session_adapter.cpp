/*
 * Forwards the window's session calls to an owned services::Session, converting strings, options
 * and progress callbacks on the way in and probe lists and paths on the way out. The free
 * functions hold the larger conversions, so the methods stay thin. The adapter and its session
 * share one bus, chosen at construction. Exceptions from the session pass through to the caller,
 * except those of a probe scan.
 */
#include "ui/main_window/acquisition/session_adapter.h"

#include "shared/program/log.h"
#include "shared/threading/event_bus.h"
#include "ui/common/text_convert.h"

#include <exception>

namespace kelvara::ui {

namespace {
const auto session_adapter_log = kelvara::log::get_logger("ui.main_window");

}  // namespace

// The back end reports a fraction and a stage; the window's progress takes
// percent and a display text.
flash::StageProgress stage_progress_from(const TargetProgress& progress) {
    // An empty callback stays empty; wrapping it would give a callable that throws
    // std::bad_function_call when the first stage is reported.
    if (!progress) return {};
    // The lambda holds its own copy of the callback, so it does not depend on the caller's object.
    // A fraction of 0.25 reaches the window as 25.0.
    return [progress](double fraction, const std::string& stage) {
        progress(fraction * 100.0, QString::fromStdString(stage));
    };
}

// choices is a copy, so the caller's request keeps its own callback.
services::FlashRequest flash_request_from(services::FlashRequest choices, const TargetProgress& progress) {
    if (progress) choices.progress = stage_progress_from(progress);
    return choices;
}

std::vector<ProbeInfo> probe_infos_from(const std::vector<acquisition::drivers::ProbeInfo>& scan) {
    std::vector<ProbeInfo> out;
    out.reserve(scan.size());
    for (const auto& probe : scan) {
        // The values are matched by position, so a change in the order of ProbeInfo's fields has
        // to be repeated here.
        out.push_back(ProbeInfo{qtext(probe.unique_id), qtext(probe.description), qtext(probe.vendor_name),
                                qtext(probe.product_name), probe.accessible, probe.adapter});
    }
    return out;
}

services::StartOptions start_options_from(const AcquisitionStart& start) {
    // Options not assigned below keep their defaults; a new choice in AcquisitionStart takes
    // effect only once it is copied here too.
    services::StartOptions options;
    options.core_id = start.core_id;
    options.workspace_json = start.workspace_json;
    options.addresses = start.addresses;
    options.capture_dir = start.capture_dir;
    return options;
}

// The bus is settled first and written back into options before they are moved into the session,
// so bus() and the session name the same one. bus_ does not own it: a bus passed in options must
// outlive the adapter.
SessionAdapter::SessionAdapter(AppConfig config, std::shared_ptr<logging_setup::RotatingFileSink> file_handler,
                               services::SessionOptions options)
    : bus_(options.bus ? options.bus : &event_bus()) {
    options.bus = bus_;
    session_ = std::make_unique<services::Session>(std::move(config), std::move(file_handler), std::move(options));
}

// Shuts the session down while session_ still exists. After an explicit shutdown() this calls the
// session's shutdown a second time.
SessionAdapter::~SessionAdapter() { shutdown(); }

std::vector<ProbeInfo> SessionAdapter::list_probes() {
    // A failed scan gives an empty list, which the caller cannot tell from a scan that found
    // nothing; only the debug log shows the difference. The second handler takes exceptions not
    // derived from std::exception.
    try {
        return probe_infos_from(session_->list_probes());
    } catch (const std::exception& e) {
        session_adapter_log.debug(e, "Probe scan failed");
    } catch (...) {
        session_adapter_log.debug("Probe scan failed");
    }
    return {};
}

void SessionAdapter::set_debug_adapters(const std::vector<DebugAdapter>& adapters) {
    session_->set_debug_adapters(adapters);
}

int SessionAdapter::start_acquisition(const QString& source_id, int sample_rate, const AcquisitionStart& start) {
    return session_->start_acquisition(source_id.toStdString(), sample_rate, start_options_from(start));
}

void SessionAdapter::stop_acquisition(int probe_id) { session_->stop_acquisition(probe_id); }

void SessionAdapter::reset_unattached_target(const QString& source_id) {
    session_->reset_unattached_target(source_id.toStdString());
}

void SessionAdapter::reset_target(int probe_id) { session_->reset_target(probe_id); }

target::TargetInfo SessionAdapter::read_target_info(const QString& source_id) {
    return session_->read_target_info(source_id.toStdString());
}

flash::FlashResult SessionAdapter::flash_target(const QString& source_id, const QString& elf_path,
                                                const services::FlashRequest& request, const TargetProgress& progress) {
    return session_->flash_target(source_id.toStdString(), elf_path.toStdString(),
                                  flash_request_from(request, progress));
}

// The comparison asks the stop test between chunk reads; a read in progress
// is never interrupted.
flash::FlashComparison SessionAdapter::compare_target(const QString& source_id, const QString& elf_path,
                                                      const TargetProgress& progress, const StopTest& stop_requested) {
    // Without a stop test the session gets a default-constructed StopQuery, not one built around
    // an empty test.
    return session_->compare_target(source_id.toStdString(), elf_path.toStdString(), stage_progress_from(progress),
                                    stop_requested ? flash::StopQuery(stop_requested) : flash::StopQuery());
}

std::vector<std::string> SessionAdapter::available_targets() { return session_->available_targets(); }

std::shared_ptr<ChannelRegistry> SessionAdapter::ensure_registry(int core_id) {
    return session_->ensure_registry(core_id);
}

void SessionAdapter::refresh_calc(int core_id) { session_->refresh_calc(core_id); }

void SessionAdapter::write_channel_value(int probe_id, const Channel& channel, const std::string& text,
                                         const std::string& base, int core_id) {
    // The session takes core_id before base, the reverse of this method's parameters.
    session_->write_channel_value(probe_id, channel, text, core_id, base);
}

std::optional<QString> SessionAdapter::last_capture_path() const {
    const auto path = session_->last_capture_path();
    // No capture path stays nullopt and does not become an empty string.
    if (!path) return std::nullopt;
    return QString::fromStdString(path->string());
}

void SessionAdapter::shutdown() { session_->shutdown(); }

}  // namespace kelvara::ui
