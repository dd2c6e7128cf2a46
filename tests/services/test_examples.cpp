// The shipped examples the build makes: the workspace opens with our own
// reader, plots its variables on "Plot 1" and agrees with the example
// firmware; the capture opens through the program's opener and holds exactly
// the emulator's samples of those variables on a computed schedule, the same
// on every recording.
#include "acquisition/drivers/emulator.h"
#include "core/channel_registry.h"
#include "core/storage/factory.h"
#include "core/workspace.h"
#include "core/workspace_restore.h"
#include "shared/config.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <variant>

namespace kelvara::services {
namespace {

const std::filesystem::path EXAMPLES_DIR = kelvara::testing::binary_dir() / "examples";

#define KELVARA_REQUIRE_EXAMPLES()                                                                   \
    do {                                                                                             \
        if (!std::filesystem::exists(EXAMPLES_DIR / "firmware/kelvara_example.elf"))                           \
            GTEST_SKIP() << "examples not built (no arm-none-eabi-gcc): " << EXAMPLES_DIR.string(); \
    } while (0)

std::vector<double> as_doubles(const core::SampleArray& values) {
    return std::visit([](const auto& a) { return std::vector<double>(a->begin(), a->end()); }, values);
}

TEST(Examples, WorkspacePlotsSeveralFirmwareVariablesOnPlot1) {
    KELVARA_REQUIRE_EXAMPLES();
    const auto elf = EXAMPLES_DIR / "firmware/kelvara_example.elf";
    const Workspace ws = Workspace::load((EXAMPLES_DIR / "workspaces/kelvara_example.kvws").string());
    EXPECT_EQ(ws.version, WORKSPACE_VERSION);
    EXPECT_EQ(ws.source, "emulator:sine");
    ASSERT_TRUE(std::filesystem::path(ws.elf_path).is_absolute()) << ws.elf_path;
    EXPECT_TRUE(std::filesystem::equivalent(ws.elf_path, elf)) << ws.elf_path;
    ASSERT_GE(ws.channels.size(), 3u);

    const auto dashboards = restored_dashboards(ws);
    ASSERT_EQ(dashboards.size(), 1u);
    ASSERT_EQ(dashboards[0].views.size(), 1u);
    const WorkspaceView& plot = dashboards[0].views[0];
    EXPECT_EQ(plot.title, "Plot 1");
    EXPECT_EQ(plot.kind, "plot");
    ASSERT_EQ(plot.channels.size(), ws.channels.size());
    std::set<std::string> colors;
    for (std::size_t i = 0; i < ws.channels.size(); ++i) {
        EXPECT_EQ(plot.channels[i].channel_id, ws.channels[i].id);
        EXPECT_TRUE(plot.channels[i].visible);
        colors.insert(plot.channels[i].color);
    }
    EXPECT_EQ(colors.size(), ws.channels.size()) << "every curve has a colour of its own";

    // Every variable is the firmware's, at the address the workspace carries
    // for use without the ELF.
    ChannelRegistry firmware(0);
    firmware.load_elf(elf.string());
    firmware.apply_pending_elf({});
    for (const auto& saved : ws.channels) {
        SCOPED_TRACE(saved.qualified_name);
        EXPECT_EQ(saved.kind, KIND_ACQUIRED);
        const auto live = firmware.add_channel(saved.qualified_name);
        ASSERT_TRUE(live->source);
        ASSERT_TRUE(saved.address);
        EXPECT_EQ(static_cast<std::uint64_t>(*saved.address), live->source->read_address);
        const auto embedded = embedded_symbol(saved, ws.elf_path);
        ASSERT_TRUE(embedded);
        EXPECT_EQ(embedded->type, live->source->symbol.type);
    }
}

TEST(Examples, CaptureHoldsTheEmulatorSamplesOfTheWorkspaceVariables) {
    KELVARA_REQUIRE_EXAMPLES();
    const Workspace ws = Workspace::load((EXAMPLES_DIR / "workspaces/kelvara_example.kvws").string());
    const auto reader = storage::open_capture(EXAMPLES_DIR / "captures/kelvara_example.hdf5");
    ASSERT_NE(reader, nullptr);

    // The workspace the capture embeds is the shipped one.
    ASSERT_TRUE(reader->workspace_json());
    const Workspace embedded = Workspace::from_json(*reader->workspace_json());
    EXPECT_EQ(embedded.channels, ws.channels);
    EXPECT_EQ(embedded.dashboards, ws.dashboards);

    const auto [first, last] = reader->time_range();
    EXPECT_GE(last - first, 1.0) << "at least a second of data";
    const auto names = reader->list_channels();
    ASSERT_EQ(names.size(), ws.channels.size());
    for (const auto& saved : ws.channels) {
        SCOPED_TRACE(saved.qualified_name);
        ASSERT_NE(std::find(names.begin(), names.end(), saved.qualified_name), names.end());
        const storage::Series series = reader->read_channel(saved.qualified_name);
        ASSERT_GE(series.size(), static_cast<std::size_t>(ws.sample_rate));
        // Sample k is stamped k / rate after the start, on the file's clock,
        // and holds the emulator's value for this address at that time,
        // stored as the variable's float32: the same on any machine.
        const auto stamps = reader->read_channel_monotonic(saved.qualified_name, 0);
        ASSERT_TRUE(stamps);
        ASSERT_EQ(stamps->size(), series.size());
        const acquisition::drivers::SineEmulatorDriver emulator(static_cast<int>(ws.sample_rate));
        const auto address = static_cast<std::uint32_t>(*saved.address);
        const std::vector<double> values = as_doubles(series.values);
        for (std::size_t k = 0; k < values.size(); ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(ws.sample_rate);
            ASSERT_EQ((*stamps->times)[k], t) << "sample " << k;
            const double expected = static_cast<double>(std::bit_cast<float>(emulator.word_at(address, t)));
            ASSERT_EQ(values[k], expected) << "sample " << k;
        }
        // A curve that reads as a sine at first sight: a few cycles across
        // the capture, each drawn with many samples.
        const double hz = acquisition::drivers::SineEmulatorDriver::frequency_of(address);
        EXPECT_LE(hz, 5.0);
        EXPECT_GE(hz * (last - first), 3.0);
    }
}

int run_tool(const std::vector<std::string>& args) {
    std::string command = "'" + (EXAMPLES_DIR / "kelvara_make_example").string() + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Examples, RecordingFromABrokenFirmwareFailsAndLeavesNoFiles) {
    KELVARA_REQUIRE_EXAMPLES();
    kelvara::testing::TempDir dir;
    const auto broken = dir.write("broken.elf", "\x7f" "ELF but nothing else");
    const auto out = dir.path() / "out";
    EXPECT_EQ(run_tool({"record", broken.string(), out.string(), "1"}), 1);
    EXPECT_EQ(run_tool({"record", (dir.path() / "missing.elf").string(), out.string(), "1"}), 1);
    EXPECT_EQ(run_tool({"record", (EXAMPLES_DIR / "firmware/kelvara_example.elf").string(), out.string(), "forever"}), 2);
    if (std::filesystem::exists(out)) {
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

// Two recordings of the same firmware make the same workspace text and the
// same capture, value for value and stamp for stamp.
TEST(Examples, TwoRecordingsAreTheSame) {
    KELVARA_REQUIRE_EXAMPLES();
    kelvara::testing::TempDir dir;
    const auto elf = (EXAMPLES_DIR / "firmware/kelvara_example.elf").string();
    const std::vector<std::filesystem::path> outs = {dir.path() / "a", dir.path() / "b"};
    for (const auto& out : outs) ASSERT_EQ(run_tool({"record", elf, out.string(), "2"}), 0);
    const auto text = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(outs[0] / "workspaces/kelvara_example.kvws"), text(outs[1] / "workspaces/kelvara_example.kvws"));
    const auto a = storage::open_capture(outs[0] / "captures/kelvara_example.hdf5");
    const auto b = storage::open_capture(outs[1] / "captures/kelvara_example.hdf5");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->workspace_json(), b->workspace_json());
    EXPECT_EQ(a->start_wall(), b->start_wall());
    ASSERT_EQ(a->list_channels(), b->list_channels());
    for (const auto& name : a->list_channels()) {
        SCOPED_TRACE(name);
        const auto sa = a->read_channel_monotonic(name, 0);
        const auto sb = b->read_channel_monotonic(name, 0);
        ASSERT_TRUE(sa && sb);
        EXPECT_EQ(sa->size(), 1001u) << "two seconds at 500 per second, both ends included";
        EXPECT_EQ(*sa->times, *sb->times);
        EXPECT_EQ(as_doubles(sa->values), as_doubles(sb->values));
    }
}

// The first start opens the example workspace only on a machine where neither
// Kelvara nor the earlier application ever kept a setting: a seeded store would
// stop the earlier application's settings from being ported.
TEST(Examples, FirstStartSeedsTheLastWorkspaceOnlyIntoAnUntouchedStore) {
    KELVARA_REQUIRE_EXAMPLES();
    const std::string workspace = (EXAMPLES_DIR / "workspaces/kelvara_example.kvws").string();
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& config)> prepare;
        std::string expected_last;
    };
    const auto write_key = [](const std::filesystem::path& file, const char* key) {
        QSettings s(QString::fromStdString(file.string()), QSettings::IniFormat);
        s.setValue(key, 1);
        s.sync();
    };
    const std::vector<Case> cases = {
        {"untouched", [](const std::filesystem::path&) {}, workspace},
        {"Kelvara ran before",
         [&](const std::filesystem::path& config) { write_key(config / "Kelvara" / "Kelvara.conf", "theme/name"); },
         ""},
        {"the earlier application ran",
         [&](const std::filesystem::path& config) { write_key(config / "Ondrel" / "Ondrel.conf", "theme/name"); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kelvara::testing::IsolatedSettings settings;  // the child inherits its folders
        c.prepare(settings.config_home());
        ASSERT_EQ(run_tool({"first-start", workspace}), 0);
        QSettings store(QString::fromStdString((settings.config_home() / "Kelvara" / "Kelvara.conf").string()),
                        QSettings::IniFormat);
        EXPECT_EQ(store.value(QString::fromUtf8(KEY_LAST_WORKSPACE.data())).toString().toStdString(),
                  c.expected_last);
    }
}

}  // namespace
}  // namespace kelvara::services
