/*
 * Builds the example workspace and capture from a firmware image and puts them in place only after
 * reading them back. make_examples registers the firmware's variables as channels, derives the
 * workspace from that registry and records the computed samples into a capture file. Both files
 * are first written to a scratch folder, passed through check_examples and then renamed to their
 * destinations.
 */
#include "example_recording.h"

#include "core/storage/capture_file.h"
#include "core/storage/file_reader.h"
#include "core/variables/channel_registry.h"
#include "example_run.h"
#include "example_workspace.h"
#include "services/session.h"

#include <fmt/format.h>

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
        // Clears what an interrupted earlier run may have left, so the recording starts from an
        // empty folder.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program if another exception were already in flight.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

}  // namespace

ExampleOutputs make_examples(const std::filesystem::path& elf, const std::filesystem::path& out_dir,
                             double seconds) {
    if (!std::filesystem::is_regular_file(elf)) throw std::runtime_error("no example firmware at " + elf.string());
    // This path is stored in the capture's start record, so it is made independent of the current
    // directory.
    const std::filesystem::path elf_path = std::filesystem::absolute(elf).lexically_normal();
    std::filesystem::create_directories(out_dir);
    // The scratch folder lies inside out_dir so that the final renames normally stay on one file
    // system; rename cannot move a file across two.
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

    // The samples are the firmware's values at times computed, not
    // measured: the same capture on any machine, however busy.
    storage::StartCapture start;
    start.path = (scratch.path / EXAMPLE_CAPTURE_NAME).string();
    start.capture_start_wall = EXAMPLE_START_WALL;
    start.capture_start_monotonic = 0.0;
    start.channel_meta = services::capture_channel_meta(registry);
    start.workspace_json = ws.to_json();
    start.elf_path = elf_path.string();
    {
        // The inner scope ends the capture object's life before the file is read back and renamed
        // below.
        storage::CaptureFile capture(start);
        run_example_firmware(registry, seconds, [&](const SharedArray<double>& times, const RunBlock& series) {
            for (const auto& [name, values] : series) capture.append(EXAMPLE_PROBE, 0, name, times, values);
        });
        // Failure comes back as text, empty on success, so it has to be checked here or an
        // incomplete capture would go on to the next steps.
        const std::string failure = capture.write_buffers();
        if (!failure.empty()) throw std::runtime_error("the example capture was not written: " + failure);
        capture.close();
    }

    ExampleOutputs out{out_dir / EXAMPLE_WORKSPACES_DIR / EXAMPLE_WORKSPACE_NAME,
                       out_dir / EXAMPLE_CAPTURES_DIR / EXAMPLE_CAPTURE_NAME};
    ws.save((scratch.path / EXAMPLE_WORKSPACE_NAME).string());
    // Checked while still in the scratch folder: if this throws, files already at the destinations
    // are untouched and the scratch copies are removed.
    check_examples({scratch.path / EXAMPLE_WORKSPACE_NAME, start.path});
    std::filesystem::create_directories(out.capture.parent_path());
    std::filesystem::create_directories(out.workspace.parent_path());
    std::filesystem::rename(start.path, out.capture);
    std::filesystem::rename(scratch.path / EXAMPLE_WORKSPACE_NAME, out.workspace);
    return out;
}

void check_examples(const ExampleOutputs& outputs) {
    const Workspace ws = Workspace::load(outputs.workspace.string());
    // Compares the number of channels only; the names are tested against the capture below.
    if (ws.channels.size() != example_variables().size())
        throw std::runtime_error(fmt::format("the example workspace holds {} variables, not {}", ws.channels.size(),
                                             example_variables().size()));
    const storage::FileReader reader(outputs.capture);
    for (const auto& name : example_variables()) {
        const auto count = reader.sample_count(name);
        // Both a variable the reader gives no count for and one with zero samples are rejected.
        if (!count || *count == 0)
            throw std::runtime_error(fmt::format("the example capture has no samples of {}", name));
    }
}

}  // namespace kelvara::examples
