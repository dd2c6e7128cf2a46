// Live acquisition from the real main window on the simulated target, as a
// user runs it: QEMU runs the example firmware, the simulated debug port
// serves its RAM, and the window's own session starts the acquisition
// process, which reads through OpenOCD. The simulated target is this run's
// debug adapter and the window's chosen probe; Start and Stop go through the
// action registry.
//
//   BM_WindowRate/N       N variables of the example firmware on "Plot 1" at
//                         the highest rate the window offers: the time from
//                         Start to the first sample in the plot (the case's
//                         time), the status bar's rate, the capture's rate
//                         (samples over its span), and every process's CPU
//                         over a fixed streaming window.
//   BM_SevenInstruments/R the example workspace with the instrument kinds it
//                         lacks added to its first dashboard (time plot,
//                         table, digital, FFT, spectrogram, histogram, XY, all
//                         shown) streaming at R samples per second: the same
//                         figures.
//   BM_TclRoundTrip       baselines on an OpenOCD of the same configuration
//   BM_BareReadCycle/N    and the same simulator while the window is idle:
//   BM_DriverReadCycle/N  OpenOCD's bare command round trip, a bare client's
//                         block reads of the same N variables, and the probe
//                         driver's read cycle of them.
#include "openocd_rig.h"
#include "process_cpu.h"

#include "acquisition/child_entry.h"
#include "core/storage/factory.h"
#include "core/variables/channel_registry.h"
#include "logging_setup/rotating_file_sink.h"
#include "services/session.h"
#include "services/target_services.h"
#include "shared/program/config.h"
#include "shared/threading/stop_event.h"
#include "support/isolated_settings.cpp"
#include "support/temp_dir.cpp"
#include "ui/app/app_settings.h"
#include "ui/app/debug_adapter_list.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/acquisition/acquisition_control.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/bench_run.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvara;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path EXAMPLES(KELVARA_EXAMPLES_DIR);
const fs::path FIRMWARE = EXAMPLES / "firmware" / "kelvara_example.elf";
const fs::path WORKSPACE = EXAMPLES / "workspaces" / "kelvara_example.kvws";
// The id scripts/run gives the simulated target's adapter (probe "swd:" + id),
// which the example workspace names as its source.
constexpr const char* ADAPTER_ID = "simulated-target";
// How long each case streams while its CPU is measured.
constexpr auto STREAM = 6s;

// Scalars of the example firmware, in the board's shared RAM: the live
// model's block first, then the fixture globals' array elements.
std::vector<std::string> example_scalars() {
    std::vector<std::string> names = {
        "demo.signature",   "demo.uptime_ms",       "demo.setpoint",       "demo.amplitude",
        "demo.wave",        "demo.slow_sine",       "demo.fast_sine",      "demo.mixed",
        "demo.state",       "demo.status.heartbeat", "demo.status.pwm",    "demo.status.overload",
        "demo.status.quadrant", "demo.status.level", "demo.sensor.temperature", "demo.sensor.head"};
    for (int i = 0; i < 8; ++i) names.push_back("demo.sensor.history[" + std::to_string(i) + "]");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) names.push_back("g_matrix[" + std::to_string(r) + "][" + std::to_string(c) + "]");
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 4; ++c)
                names.push_back("g_cube[" + std::to_string(a) + "][" + std::to_string(b) + "][" + std::to_string(c) + "]");
    for (const char* n : {"g_u8", "g_u16", "g_u32", "g_i32"}) names.emplace_back(n);
    return names;
}

// Runs events until pred holds; false after the deadline.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for the whole of a fixed window (the streaming being
// measured), sleeping between events as the application's own loop does: a
// loop that polls for events would count its own spinning as the window's
// CPU.
void pump_for(std::chrono::milliseconds window) {
    QEventLoop loop;
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- per-process CPU from /proc

// The processes a live run involves, by role.
enum class Role { Window, Acquisition, OpenOcd, Simulator, Qemu };
constexpr std::pair<Role, const char*> ROLES[] = {{Role::Window, "window"},
                                                  {Role::Acquisition, "acquisition"},
                                                  {Role::OpenOcd, "openocd"},
                                                  {Role::Simulator, "simulator"},
                                                  {Role::Qemu, "qemu"}};

// This process and every process below it, with their CPU ticks by role.
std::map<Role, std::uint64_t> ticks_by_role() {
    const auto all = bench::all_processes();
    const pid_t self = ::getpid();
    std::map<Role, std::uint64_t> out;
    if (const auto me = all.find(self); me != all.end()) out[Role::Window] = me->second.ticks;
    for (const auto& [pid, t] : all) {
        if (pid == self || !bench::descends_from(all, pid, self)) continue;
        if (t.comm == "openocd") out[Role::OpenOcd] += t.ticks;
        else if (t.comm.starts_with("qemu-system")) out[Role::Qemu] += t.ticks;
        else if (t.comm.starts_with("kelvara_target")) out[Role::Simulator] += t.ticks;
        else if (t.parent == self) out[Role::Acquisition] += t.ticks;
    }
    return out;
}

// "   avg: 1,234.5 Hz" as a number, 0 when it shows none.
double status_rate(const QString& text) {
    std::string digits;
    for (const QChar c : text) {
        if (c.isDigit() || c == QLatin1Char('.')) digits += static_cast<char>(c.unicode());
    }
    double value = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// ---- the rig: the simulated target and a window over the real session

struct Window {
    testing::IsolatedSettings settings;
    testing::TempDir dir{"kelvara-bench-window"};
    std::unique_ptr<testing::ScriptedTarget> target;
    std::unique_ptr<ui::SessionAdapter> session;
    std::unique_ptr<ui::MainWindow> window;
    std::unique_ptr<ui::ScopedModalHooks> hooks;
    std::vector<QString> boxes;  // the titles of the message boxes shown
    std::string error;

    Window() {
        if (!fs::exists(FIRMWARE) || !fs::exists(WORKSPACE)) {
            error = "the examples are not built";
            return;
        }
        if (auto reason = testing::ScriptedTarget::unavailable_reason(FIRMWARE)) {
            error = *reason;
            return;
        }
        // Started as scripts/run starts it; then, as `kelvara --debug-adapter
        // FILE` does with the adapter file it wrote.
        target = std::make_unique<testing::ScriptedTarget>(FIRMWARE, EXAMPLES / "packs");
        ui::set_session_debug_adapters({target->adapter()});
        ui::ModalHooks modal;
        modal.run_dialog = [this](QDialog& d) {
            boxes.push_back(d.windowTitle());
            return 0;
        };
        hooks = std::make_unique<ui::ScopedModalHooks>(modal);

        auto backend = std::make_shared<acquisition::probe::OpenOcdBackend>();
        backend->set_scan_usb(false);
        services::ProbeTargetServiceOptions target_options;
        target_options.backend = backend;
        services::SessionOptions options;
        options.target = services::make_probe_target_services(target_options);
        session = std::make_unique<ui::SessionAdapter>(
            AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log"), options);
        ui::MainWindowSeams seams;
        seams.ask_save = [](QWidget*, const QString&, const QString&) { return QDialogButtonBox::Discard; };
        seams.acquisition.capture_dir = [this] { return std::optional<fs::path>(dir.path() / "captures"); };
        window = std::make_unique<ui::MainWindow>(*session, nullptr, seams);
        window->resize(1600, 1000);
        window->show();
        if (!pump_until([this] { return window->acquisition().current_source() == source(); }, 30s)) {
            error = "the simulated target never came up in the probe picker";
        }
    }
    ~Window() {
        window.reset();
        session.reset();
        hooks.reset();
        ui::set_session_debug_adapters({});
        target.reset();
    }

    static QString source() { return QStringLiteral("swd:") + QString::fromLatin1(ADAPTER_ID); }
    QAction* action(const char* id) const { return window->actions().action(QString::fromLatin1(id)); }

    // The first instrument titled `title`.
    std::pair<std::string, ui::View*> instrument(const std::string& title) const {
        for (const auto& [id, view] : window->instruments()) {
            if (view.record.title == title) return {id, const_cast<ui::View*>(&view)};
        }
        return {{}, nullptr};
    }
    std::string channel_id(const std::string& qualified_name) const {
        for (const auto& c : session->ensure_registry(0)->channels()) {
            if (c->qualified_name == qualified_name) return c->id;
        }
        throw std::runtime_error("no variable " + qualified_name);
    }
};

// Made on first use, gone before the application.
std::unique_ptr<Window>& window_slot() {
    static std::unique_ptr<Window> w;
    return w;
}
Window& window() {
    if (!window_slot()) window_slot() = std::make_unique<Window>();
    return *window_slot();
}

// One Start to Stop of the window, measured: Start-to-first-sample in the
// plot member given, the status bar's rate and every process's CPU over the
// streaming window, then the capture's rate after Stop.
void stream(benchmark::State& state, const std::string& plot_title, const std::string& member_name) {
    Window& w = window();
    const auto [plot_id, view] = w.instrument(plot_title);
    auto* plot = view ? dynamic_cast<ui::AnalogPlotWidget*>(view->widget.data()) : nullptr;
    if (plot == nullptr) return state.SkipWithError("no time plot to watch");
    const QString member = QString::fromStdString(w.channel_id(member_name));
    const auto samples_drawn = [&] {
        const auto history = plot->channel_history(member);
        return history && history->timestamps ? history->timestamps->size() : std::size_t{0};
    };

    w.boxes.clear();
    const auto started = Clock::now();
    w.action("acq.start")->trigger();
    const bool drawn = pump_until([&] { return samples_drawn() > 0; }, 30s);
    const auto first_curve = Clock::now() - started;
    state.SetIterationTime(std::chrono::duration<double>(first_curve).count());
    if (!drawn || !w.boxes.empty()) {
        w.action("acq.stop")->trigger();
        pump_until([&] { return !w.window->acquisition().stopping(); }, 30s);
        state.SkipWithError(w.boxes.empty() ? "no sample reached the plot"
                                            : ("the window said: " + w.boxes.front().toStdString()).c_str());
        return;
    }

    // Past the first second, where the acquisition settles in.
    pump_for(1s);
    const auto before = ticks_by_role();
    const auto t0 = Clock::now();
    pump_for(STREAM);
    const auto after = ticks_by_role();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const QString rate_text = w.window->findChild<QLabel*>(QStringLiteral("rate_label"))->text();

    w.action("acq.stop")->trigger();
    if (!pump_until([&] { return !w.window->acquisition().stopping() && !w.window->acquisition().running(); }, 30s)) {
        return state.SkipWithError("Stop never finished");
    }

    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double application = 0.0;
    for (const auto& [role, name] : ROLES) {
        const auto a = after.find(role), b = before.find(role);
        const double used = a == after.end() ? 0.0
                                             : static_cast<double>(a->second - (b == before.end() ? 0 : b->second));
        const double percent = 100.0 * used / tick / wall;
        state.counters[std::string("cpu_") + name] = percent;
        if (role == Role::Window || role == Role::Acquisition) application += percent;
    }
    state.counters["cpu_application"] = application;
    state.counters["status_rate_hz"] = status_rate(rate_text);
    state.counters["first_curve_ms"] = 1e3 * std::chrono::duration<double>(first_curve).count();

    const auto capture = w.session->last_capture_path();
    if (!capture) return state.SkipWithError("Stop left no capture");
    const auto reader = storage::open_capture(capture->toStdString());
    const auto series = reader->read_channel(member_name);
    if (series.size() < 2) return state.SkipWithError("the capture holds no samples of the plotted variable");
    const double span = series.times->back() - series.times->front();
    state.counters["capture_samples"] = static_cast<double>(series.size());
    state.counters["capture_rate_hz"] = static_cast<double>(series.size() - 1) / span;
}

// The example workspace's target and firmware with nothing else: its
// instruments and variables give way to one time plot of the first `count`
// scalars.
bool watch_scalars(Window& w, std::size_t count) {
    if (!w.window->open_workspace_path(QString::fromStdString(WORKSPACE.string()))) return false;
    std::vector<std::string> instruments;
    for (const auto& [id, view] : w.window->instruments()) instruments.push_back(id);
    for (const auto& id : instruments) w.window->instrument_commands().delete_instrument(id);
    const auto registry = w.session->ensure_registry(0);
    for (const auto& c : registry->channels()) registry->remove_channel(c->id);
    const auto names = example_scalars();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::min(count, names.size()); ++i) ids.push_back(registry->add_channel(names[i])->id);
    w.window->announce_registry_change();
    const std::string plot = w.window->new_instrument(QStringLiteral("plot"), QStringLiteral("Rate plot"),
                                                      w.window->dashboards().begin()->first).record.id;
    w.window->add_channels_to_instrument(QString::fromStdString(plot), ids);
    QCoreApplication::processEvents();
    return w.window->acquisition().current_source() == Window::source();
}

void BM_WindowRate(benchmark::State& state) {
    Window& w = window();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    if (!watch_scalars(w, static_cast<std::size_t>(state.range(0)))) {
        return state.SkipWithError("the example firmware's variables could not be watched");
    }
    w.window->rate_box()->setValue(w.window->rate_box()->maximum());
    state.counters["variables"] = static_cast<double>(w.session->ensure_registry(0)->channels().size());
    for (auto _ : state) stream(state, "Rate plot", "demo.signature");
}

// The example workspace as it opens, with the instrument kinds it lacks
// added to its first dashboard so that all seven kinds are shown at once.
bool seven_instruments(Window& w) {
    if (!w.window->open_workspace_path(QString::fromStdString(WORKSPACE.string()))) return false;
    const auto dashboard = w.window->dashboards().begin()->first;
    const auto add = [&](const char* kind, const char* title, std::vector<std::string> members) {
        std::vector<std::string> ids;
        for (const auto& m : members) ids.push_back(w.channel_id(m));
        const std::string id = w.window->new_instrument(QString::fromLatin1(kind), QString::fromLatin1(title),
                                                        dashboard).record.id;
        w.window->add_channels_to_instrument(QString::fromStdString(id), ids);
    };
    add("fft", "FFT live", {"demo.mixed"});
    add("spectrogram", "Spectrogram live", {"demo.mixed"});
    add("histogram", "Histogram live", {"demo.sensor.temperature"});
    add("xy", "XY live", {"demo.wave", "demo.fast_sine"});
    QCoreApplication::processEvents();
    return w.window->acquisition().current_source() == Window::source();
}

void BM_SevenInstruments(benchmark::State& state) {
    Window& w = window();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    if (!seven_instruments(w)) return state.SkipWithError("the example workspace did not open on the simulated target");
    w.window->rate_box()->setValue(static_cast<int>(state.range(0)));
    state.counters["variables"] = static_cast<double>(w.session->ensure_registry(0)->channels().size());
    for (auto _ : state) stream(state, "Plot 1", "demo.wave");
}

// ---- baselines on the same simulator, the window idle

// The addresses of the first n scalars, as the window's registry has them.
std::vector<std::uint32_t> scalar_addresses(std::int64_t n) {
    ChannelRegistry registry(0);
    registry.load_elf(FIRMWARE.string());
    registry.apply_pending_elf({});
    const auto names = example_scalars();
    for (std::int64_t i = 0; i < n && i < static_cast<std::int64_t>(names.size()); ++i) {
        registry.add_channel(names[static_cast<std::size_t>(i)]);
    }
    std::vector<std::uint32_t> out;
    for (const auto a : registry.addresses()) out.push_back(static_cast<std::uint32_t>(a));
    return out;
}

std::shared_ptr<acquisition::probe::OpenOcdBackend> idle_backend() {
    Window& w = window();
    auto backend = std::make_shared<acquisition::probe::OpenOcdBackend>();
    backend->set_scan_usb(false);
    backend->set_debug_adapters({w.target->adapter()});
    // The window's acquisition has let go of the simulated port.
    pump_until([] { return ticks_by_role().count(Role::OpenOcd) == 0; }, 10s);
    return backend;
}

void BM_TclRoundTrip(benchmark::State& state) {
    if (!window().error.empty()) return state.SkipWithError(window().error.c_str());
    bench::OpenDriver open(idle_backend(), scalar_addresses(1));
    for (auto _ : state) benchmark::DoNotOptimize(open.session().command("version"));
    state.SetItemsProcessed(state.iterations());
}

void BM_BareReadCycle(benchmark::State& state) {
    if (!window().error.empty()) return state.SkipWithError(window().error.c_str());
    bench::OpenDriver open(idle_backend(), scalar_addresses(state.range(0)));
    const std::string request = bench::bare_request(open);
    const auto port = bench::command_port(open.session().pid());
    if (!port) return state.SkipWithError("OpenOCD's command port is not on its command line");
    bench::BareTclClient client(*port);
    for (auto _ : state) {
        if (!client.round_trip(request)) return state.SkipWithError("OpenOCD closed the connection");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["blocks"] = static_cast<double>(open.driver.blocks().at(0).size());
}

void BM_DriverReadCycle(benchmark::State& state) {
    if (!window().error.empty()) return state.SkipWithError(window().error.c_str());
    bench::OpenDriver open(idle_backend(), scalar_addresses(state.range(0)));
    StopEvent stop;
    for (auto _ : state) benchmark::DoNotOptimize(open.driver.read_chunk(stop));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WindowRate)->Arg(4)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenInstruments)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TclRoundTrip)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareReadCycle)->Arg(4)->Arg(16)->Arg(64)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DriverReadCycle)->Arg(4)->Arg(16)->Arg(64)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The live figures: min / median / max over the repetitions.
void print_live_figures(const std::map<std::string, bench::CaseFigures>& cases) {
    static constexpr const char* FIGURES[] = {"first_curve_ms", "status_rate_hz", "capture_rate_hz", "capture_samples",
                                              "cpu_application", "cpu_window", "cpu_acquisition", "cpu_openocd",
                                              "cpu_simulator", "cpu_qemu"};
    std::printf("\nLive figures from the window (min / median / max over the repetitions; CPU in %% of one core)\n");
    std::printf("%-26s", "case");
    for (const char* f : FIGURES) std::printf(" %-24s", f);
    std::printf("\n");
    for (const auto& [name, figures] : cases) {
        if (!name.starts_with("BM_WindowRate") && !name.starts_with("BM_SevenInstruments")) continue;
        std::printf("%-26s", name.c_str());
        for (const char* f : FIGURES) {
            const auto found = figures.counters.find(f);
            if (found == figures.counters.end()) {
                std::printf(" %-24s", "-");
                continue;
            }
            bench::CaseFigures values;
            values.seconds = found->second;
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.1f / %.1f / %.1f", values.min(), values.median(), values.max());
            std::printf(" %-24s", cell);
        }
        std::printf("\n");
    }
    std::printf("load average: %s\n", bench::load_average().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The window's acquisition process is this program started again.
    if (kelvara::acquisition::is_child_invocation(argc, argv)) return kelvara::acquisition::child_main(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto cases = kelvara::bench::run_benchmarks(argc, argv);
    print_live_figures(cases);
    window_slot().reset();
    return 0;
}
