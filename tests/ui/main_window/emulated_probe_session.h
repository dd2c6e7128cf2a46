#pragma once
// A session whose probe scan lists one probe and whose Start on it attaches
// the sine emulator of the real session underneath instead of hardware: the
// live road end to end without a probe.
#include "core/variables/channel_registry.h"
#include "logging_setup/rotating_file_sink.h"
#include "shared/program/config.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "ui/app/app_settings.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/acquisition/session_port.h"

#include <memory>

namespace kelvara::ui::emulated {

class EmulatedProbeSession : public SessionPort {
public:
    explicit EmulatedProbeSession(SessionPort& inner) : inner_(inner) {}

    std::vector<ProbeInfo> list_probes() override {
        ProbeInfo p;
        p.unique_id = QStringLiteral("EMU");
        p.description = QStringLiteral("Sine emulator");
        return {p};
    }
    int start_acquisition(const QString& source_id, int rate, const AcquisitionStart& start) override {
        started_source = source_id;
        return inner_.start_acquisition(emulator_source, rate, start);
    }
    void stop_acquisition(int probe_id) override { inner_.stop_acquisition(probe_id); }
    void reset_unattached_target(const QString& s) override { inner_.reset_unattached_target(s); }
    void reset_target(int probe_id) override { inner_.reset_target(probe_id); }
    target::TargetInfo read_target_info(const QString& s) override { return inner_.read_target_info(s); }
    flash::FlashResult flash_target(const QString& s, const QString& e, const services::FlashRequest& r,
                                    const TargetProgress& p) override {
        return inner_.flash_target(s, e, r, p);
    }
    flash::FlashComparison compare_target(const QString& s, const QString& e, const TargetProgress& p,
                                          const StopTest& t) override {
        return inner_.compare_target(s, e, p, t);
    }
    std::vector<std::string> available_targets() override { return inner_.available_targets(); }
    std::shared_ptr<ChannelRegistry> ensure_registry(int core_id) override { return inner_.ensure_registry(core_id); }
    void write_channel_value(int probe_id, const Channel& channel, const std::string& text, const std::string& base,
                             int core_id) override {
        inner_.write_channel_value(probe_id, channel, text, base, core_id);
    }
    EventBus& bus() override { return inner_.bus(); }
    std::optional<QString> last_capture_path() const override { return inner_.last_capture_path(); }
    void refresh_calc(int core_id) override { inner_.refresh_calc(core_id); }
    void shutdown() override { inner_.shutdown(); }

    QString started_source;
    // What a Start runs in the real session ("emulator:nothing" is a source
    // the acquisition process cannot open).
    QString emulator_source = QStringLiteral("emulator:sine");

private:
    SessionPort& inner_;
};

// The emulator's sine as a 32-bit float variable "sine" with the id "s1".
inline void add_sine_variable(ChannelRegistry& registry) {
    MemoryChannelSpec spec;
    spec.name = "sine";
    spec.address = 0x20000000;
    spec.type = SymbolType::FLOAT32;
    spec.channel_id = "s1";
    registry.add_memory_channel(spec);
}

// A real session in an isolated settings store that acquires every
// registered variable, logging into a folder of its own, whose probe Start
// runs the acquisition process on the emulator, with the sine variable.
struct EmulatedRig {
    kelvara::testing::IsolatedSettings settings;
    kelvara::testing::TempDir dir;
    bool all_variables = [] {
        app_settings::set_acquisition_scope(QStringLiteral("all"));
        return true;
    }();
    SessionAdapter adapter{AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log")};
    EmulatedProbeSession session{adapter};

    EmulatedRig() { add_sine_variable(*session.ensure_registry(0)); }
};

}  // namespace kelvara::ui::emulated
