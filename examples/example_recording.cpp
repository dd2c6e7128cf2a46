#include "example_recording.h"

#include "acquisition/drivers/emulator.h"
#include "core/channel_registry.h"
#include "core/storage/capture_file.h"
#include "core/storage/file_reader.h"
#include "core/workspace_restore.h"
#include "services/session.h"

#include <QUuid>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <stdexcept>

namespace kelvara::examples {
namespace {

// The application's default curve colours, in the order it hands them out.
const std::vector<std::string> CURVE_COLORS = {"#1D9E75", "#534AB7", "#D85A30", "#BA7517",
                                               "#E24B4A", "#5DCAA5", "#AFA9EC", "#F0997B"};

// The probe the samples are filed under, as the first probe a session attaches.
constexpr int EXAMPLE_PROBE = 1;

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

// An identifier made from a name, the same on every build.
std::string example_id(const std::string& name) {
    static const QUuid space(QStringLiteral("6f1c2b7e-5d4a-4e39-9a51-3c8e0b2f7d16"));
    return QUuid::createUuidV5(space, QString::fromStdString(name)).toString(QUuid::WithoutBraces).toStdString();
}

// One dashboard "Dashboard 1" with one time plot "Plot 1" showing every
// channel of the registry in its colour.
Workspace example_workspace(const ChannelRegistry& registry, const std::filesystem::path& elf) {
    Workspace ws;
    ws.elf_path = elf.string();
    ws.source = EXAMPLE_SOURCE;
    ws.sample_rate = EXAMPLE_SAMPLE_RATE;
    WorkspaceView plot;
    plot.id = example_id("view:Plot 1");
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
    dashboard.id = example_id("dashboard:Dashboard 1");
    dashboard.name = "Dashboard 1";
    dashboard.focused = true;
    dashboard.views.push_back(std::move(plot));
    ws.dashboards.push_back(std::move(dashboard));
    return ws;
}

// The emulator's samples of one variable on the schedule, as the session
// records them: the float32 word the emulator gives for the address, read
// as the variable's float.
storage::WriteRequest emulated_samples(const Channel& channel, const SharedArray<double>& times) {
    const acquisition::drivers::SineEmulatorDriver emulator(EXAMPLE_SAMPLE_RATE);
    const auto address = static_cast<std::uint32_t>(channel.source->read_address);
    std::vector<double> values;
    values.reserve(times->size());
    for (const double t : *times) values.push_back(static_cast<double>(std::bit_cast<float>(emulator.word_at(address, t))));
    storage::WriteRequest request;
    request.probe_id = EXAMPLE_PROBE;
    request.address = address;
    request.timestamps = times;
    request.values = make_shared_array(std::move(values));
    request.name = channel.qualified_name;
    return request;
}

}  // namespace

const std::vector<std::string>& example_variables() {
    // Float variables whose addresses give the sine emulator slow, distinct
    // frequencies (about 2.2, 2.6, 3.0 and 4.2 Hz): each curve reads as a sine
    // across the few seconds recorded. The frequency follows the address, so a
    // change of the firmware's layout can call for other variables (the
    // examples test says which curve got too fast).
    static const std::vector<std::string> names = {"g_channels[0].axis.x", "g_channels[0].axis.y",
                                                   "g_channels[0].axis.z", "g_f32"};
    return names;
}

std::vector<double> example_schedule(double seconds) {
    const auto count = static_cast<std::size_t>(std::llround(seconds * EXAMPLE_SAMPLE_RATE)) + 1;
    std::vector<double> times(count);
    for (std::size_t k = 0; k < count; ++k) times[k] = static_cast<double>(k) / EXAMPLE_SAMPLE_RATE;
    return times;
}

ExampleOutputs make_examples(const std::filesystem::path& elf, const std::filesystem::path& out_dir,
                             double seconds) {
    if (!std::filesystem::is_regular_file(elf)) throw std::runtime_error("no example firmware at " + elf.string());
    const std::filesystem::path elf_path = std::filesystem::absolute(elf).lexically_normal();
    std::filesystem::create_directories(out_dir);
    ScratchFolder scratch(out_dir / ".kelvara_example.tmp");

    ChannelRegistry registry(0);
    registry.load_elf(elf_path.string());
    registry.apply_pending_elf({});
    std::size_t k = 0;
    for (const auto& name : example_variables()) {
        const auto channel =
            registry.add_channel(name, {}, example_id("variable:" + name), CURVE_COLORS[k++ % CURVE_COLORS.size()]);
        if (!channel->source) throw std::runtime_error(fmt::format("the example firmware has no variable {}", name));
    }
    const Workspace ws = example_workspace(registry, elf_path);

    // The samples are the emulator's values at times computed, not measured:
    // the same capture on any machine, however busy.
    storage::StartCapture start;
    start.path = (scratch.path / EXAMPLE_CAPTURE_NAME).string();
    start.capture_start_wall = EXAMPLE_START_WALL;
    start.capture_start_monotonic = 0.0;
    start.channel_meta = services::capture_channel_meta(registry);
    start.workspace_json = ws.to_json();
    start.elf_path = elf_path.string();
    const auto times = make_shared_array(example_schedule(seconds));
    {
        storage::CaptureFile capture(start);
        for (const auto& channel : registry.channels()) capture.append(emulated_samples(*channel, times));
        const std::string failure = capture.write_buffers();
        if (!failure.empty()) throw std::runtime_error("the example capture was not written: " + failure);
        capture.close();
    }

    ExampleOutputs out{out_dir / EXAMPLE_WORKSPACES_DIR / EXAMPLE_WORKSPACE_NAME,
                       out_dir / EXAMPLE_CAPTURES_DIR / EXAMPLE_CAPTURE_NAME};
    ws.save((scratch.path / EXAMPLE_WORKSPACE_NAME).string());
    check_examples({scratch.path / EXAMPLE_WORKSPACE_NAME, start.path});
    std::filesystem::create_directories(out.capture.parent_path());
    std::filesystem::create_directories(out.workspace.parent_path());
    std::filesystem::rename(start.path, out.capture);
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
