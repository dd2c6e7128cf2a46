#include "example_recording.h"

#include "core/storage/file_reader.h"
#include "core/workspace_restore.h"
#include "logging_setup/rotating_file_sink.h"
#include "services/session.h"
#include "shared/event_bus.h"

#include <QCoreApplication>
#include <QSettings>

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kelvara::examples {
namespace {

// The application's default curve colours, in the order it hands them out.
const std::vector<std::string> CURVE_COLORS = {"#1D9E75", "#534AB7", "#D85A30", "#BA7517",
                                               "#E24B4A", "#5DCAA5", "#AFA9EC", "#F0997B"};

// Removes a folder when the recording is over, whatever happened.
struct ScratchFolder {
    explicit ScratchFolder(std::filesystem::path p) : path(std::move(p)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

// One dashboard "Dashboard 1" with one time plot "Plot 1" showing every
// channel of the registry in its colour.
Workspace example_workspace(const ChannelRegistry& registry, const std::filesystem::path& elf) {
    Workspace ws;
    ws.elf_path = elf.string();
    ws.source = EXAMPLE_SOURCE;
    ws.sample_rate = EXAMPLE_SAMPLE_RATE;
    WorkspaceView plot;
    plot.id = new_uuid();
    plot.kind = "plot";
    plot.title = "Plot 1";
    plot.description = "Sines from the emulator, one frequency per variable address";
    for (const auto& channel : registry.channels()) {
        ws.channels.push_back(to_workspace_channel(*channel));
        WorkspaceViewChannel member;
        member.channel_id = channel->id;
        member.color = channel->color;
        member.width = 2;
        plot.channels.push_back(member);
    }
    WorkspaceDashboard dashboard;
    dashboard.id = new_uuid();
    dashboard.name = "Dashboard 1";
    dashboard.focused = true;
    dashboard.views.push_back(std::move(plot));
    ws.dashboards.push_back(std::move(dashboard));
    return ws;
}

// Keeps the main thread's events flowing while the session records.
void pump_for(std::chrono::duration<double> span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

const std::vector<std::string>& example_variables() {
    // Each address gives its own frequency: about 4, 13, 17 and 22 Hz.
    static const std::vector<std::string> names = {"g_f32", "g_vectors[0][0].y", "g_vectors[1][1].y",
                                                   "g_controller.gains[0][0]"};
    return names;
}

ExampleOutputs make_examples(const std::filesystem::path& elf, const std::filesystem::path& out_dir,
                             double seconds) {
    if (!std::filesystem::is_regular_file(elf)) throw std::runtime_error("no example firmware at " + elf.string());
    const std::filesystem::path elf_path = std::filesystem::absolute(elf).lexically_normal();
    std::filesystem::create_directories(out_dir);
    ScratchFolder scratch(out_dir / ".kelvara_example.tmp");

    // A settings store and a log file of the recording's own: the user's are
    // never touched by a build.
    AppConfig config(std::make_shared<QSettings>(QString::fromStdString((scratch.path / "settings.ini").string()),
                                                 QSettings::IniFormat));
    EventBus bus;
    services::Session session(config, std::make_shared<logging_setup::RotatingFileSink>(scratch.path / "kelvara.log"),
                          services::SessionOptions{&bus, {}, {}});
    session.load_elf(elf_path.string());
    const auto registry = session.registry();
    if (!registry) throw std::runtime_error("the session made no registry for the example firmware");
    std::size_t k = 0;
    for (const auto& name : example_variables()) {
        registry->add_channel(name, {}, std::nullopt, CURVE_COLORS[k++ % CURVE_COLORS.size()]);
    }
    const Workspace ws = example_workspace(*registry, elf_path);

    services::StartOptions start;
    start.capture_dir = scratch.path / "captures";
    start.workspace_json = ws.to_json();
    const int probe = session.start_acquisition(EXAMPLE_SOURCE, EXAMPLE_SAMPLE_RATE, start);
    pump_for(std::chrono::duration<double>(seconds));
    session.stop_acquisition(probe);
    const auto recorded = session.last_capture_path();
    session.shutdown();  // closes the capture file
    if (!recorded || !std::filesystem::is_regular_file(*recorded))
        throw std::runtime_error("the session recorded no capture");

    ExampleOutputs out{out_dir / EXAMPLE_WORKSPACES_DIR / EXAMPLE_WORKSPACE_NAME,
                       out_dir / EXAMPLE_CAPTURES_DIR / EXAMPLE_CAPTURE_NAME};
    ws.save((scratch.path / EXAMPLE_WORKSPACE_NAME).string());
    check_examples({scratch.path / EXAMPLE_WORKSPACE_NAME, *recorded});
    std::filesystem::create_directories(out.capture.parent_path());
    std::filesystem::create_directories(out.workspace.parent_path());
    std::filesystem::rename(*recorded, out.capture);
    std::filesystem::rename(scratch.path / EXAMPLE_WORKSPACE_NAME, out.workspace);
    return out;
}

void check_examples(const ExampleOutputs& outputs) {
    const Workspace ws = Workspace::load(outputs.workspace.string());
    if (ws.channels.size() != example_variables().size())
        throw std::runtime_error(fmt::format("the example workspace holds {} variables, not {}", ws.channels.size(),
                                             example_variables().size()));
    const storage::FileReader reader(outputs.capture);
    for (const auto& name : example_variables()) {
        const auto count = reader.sample_count(name);
        if (!count || *count == 0)
            throw std::runtime_error(fmt::format("the example capture has no samples of {}", name));
    }
}

}  // namespace kelvara::examples
