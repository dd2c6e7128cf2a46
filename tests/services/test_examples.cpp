// The shipped examples the build makes: the workspace opens with our own
// reader, watches the example firmware's live variables on the simulated
// target and agrees with the firmware's debug information; the capture
// opens through the program's opener and holds a run of that firmware, long
// enough that a review reduces it, the same on every recording.
#include "core/storage/factory.h"
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "core/workspace/workspace_restore.h"
#include "services/review/capture_loader.h"
#include "shared/program/config.h"
#include "support/examples_dir.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <variant>

namespace kelvara::services {
namespace {

using kelvara::testing::examples_dir;

#define KELVARA_REQUIRE_EXAMPLES()                                                                    \
    do {                                                                                              \
        if (!std::filesystem::exists(examples_dir() / "firmware/kelvara_example.elf"))                \
            GTEST_SKIP() << "examples not built (no arm-none-eabi-gcc): " << examples_dir().string(); \
    } while (0)

std::vector<double> as_doubles(const core::SampleArray& values) {
    return std::visit([](const auto& a) { return std::vector<double>(a->begin(), a->end()); }, values);
}

const WorkspaceView* find_view(const std::vector<WorkspaceDashboard>& dashboards, const std::string& id) {
    for (const auto& d : dashboards)
        for (const auto& v : d.views)
            if (v.id == id) return &v;
    return nullptr;
}

TEST(Examples, WorkspaceWatchesTheFirmwaresVariablesOnTheSimulatedTarget) {
    KELVARA_REQUIRE_EXAMPLES();
    const auto elf = examples_dir() / "firmware/kelvara_example.elf";
    const Workspace ws = Workspace::load((examples_dir() / "workspaces/kelvara_example.kvws").string());
    EXPECT_EQ(ws.version, WORKSPACE_VERSION);
    EXPECT_EQ(ws.source, "swd:simulated-target");
    ASSERT_TRUE(std::filesystem::path(ws.elf_path).is_absolute()) << ws.elf_path;
    EXPECT_TRUE(std::filesystem::equivalent(ws.elf_path, elf)) << ws.elf_path;

    // The first dashboard opens on "Plot 1"; every kind the example shows off is there.
    const auto dashboards = restored_dashboards(ws);
    ASSERT_GE(dashboards.size(), 1u);
    EXPECT_TRUE(dashboards[0].focused);
    ASSERT_FALSE(dashboards[0].views.empty());
    EXPECT_EQ(dashboards[0].views[0].title, "Plot 1");
    EXPECT_EQ(dashboards[0].views[0].kind, "plot");
    std::set<std::string> kinds;
    std::set<std::string> watched;
    for (const auto& d : dashboards) {
        for (const auto& v : d.views) {
            SCOPED_TRACE(v.title);
            kinds.insert(v.kind);
            EXPECT_FALSE(v.channels.empty());
            std::set<std::string> colors;
            for (const auto& member : v.channels) {
                EXPECT_TRUE(member.visible);
                colors.insert(member.color);
                watched.insert(member.channel_id);
            }
            EXPECT_EQ(colors.size(), v.channels.size()) << "every member has a colour of its own";
            // A spectrum or a histogram measures a time plot that holds its members.
            const JsonValue::Object* scope = v.kind == "fft" ? &v.fft : v.kind == "histogram" ? &v.histogram : nullptr;
            if (scope == nullptr) continue;
            const JsonValue* source = scope->find("source_instrument");
            ASSERT_NE(source, nullptr);
            const WorkspaceView* plot = find_view(dashboards, source->as_string());
            ASSERT_NE(plot, nullptr);
            EXPECT_EQ(plot->kind, "plot");
            for (const auto& member : v.channels) {
                EXPECT_TRUE(std::any_of(plot->channels.begin(), plot->channels.end(),
                                        [&](const auto& m) { return m.channel_id == member.channel_id; }));
            }
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"plot", "table", "digital", "fft", "histogram"}));
    EXPECT_EQ(watched.size(), ws.channels.size()) << "every variable of the workspace is watched";

    // Every variable is the firmware's, at the address the workspace carries
    // for use without the ELF, inside the live block the simulated target serves.
    ChannelRegistry firmware(0);
    firmware.load_elf(elf.string());
    firmware.apply_pending_elf({});
    for (const auto& saved : ws.channels) {
        SCOPED_TRACE(saved.qualified_name);
        EXPECT_EQ(saved.kind, KIND_ACQUIRED);
        EXPECT_EQ(saved.qualified_name.rfind("demo.", 0), 0u);
        const auto live = firmware.add_channel(saved.qualified_name);
        ASSERT_TRUE(live->source);
        ASSERT_TRUE(saved.address);
        EXPECT_EQ(static_cast<std::uint64_t>(*saved.address), live->source->read_address);
        EXPECT_GE(live->source->read_address, 0x21000000u);
        const auto embedded = embedded_symbol(saved, ws.elf_path);
        ASSERT_TRUE(embedded);
        EXPECT_EQ(embedded->type, live->source->symbol.type);
    }
}

// The firmware's documented behaviour, read back from the capture through
// the program's reader: one sample per millisecond, the counter equal to the
// sample's index, the amplitude settling on each set-point written, the
// machine faulting while the set-point is out of range.
TEST(Examples, CaptureHoldsARunOfTheFirmwareLongEnoughToBeReduced) {
    KELVARA_REQUIRE_EXAMPLES();
    const Workspace ws = Workspace::load((examples_dir() / "workspaces/kelvara_example.kvws").string());
    const auto reader = storage::open_capture(examples_dir() / "captures/kelvara_example.hdf5");
    ASSERT_NE(reader, nullptr);

    // The workspace the capture embeds is the shipped one.
    ASSERT_TRUE(reader->workspace_json());
    const Workspace embedded = Workspace::from_json(*reader->workspace_json());
    EXPECT_EQ(embedded.channels, ws.channels);
    EXPECT_EQ(embedded.dashboards, ws.dashboards);

    const auto names = reader->list_channels();
    ASSERT_EQ(names.size(), ws.channels.size());
    std::map<std::string, std::vector<double>> values;
    std::vector<double> times;
    for (const auto& saved : ws.channels) {
        SCOPED_TRACE(saved.qualified_name);
        ASSERT_NE(std::find(names.begin(), names.end(), saved.qualified_name), names.end());
        const auto stamps = reader->read_channel_monotonic(saved.qualified_name, 0);
        ASSERT_TRUE(stamps);
        if (times.empty()) times = *stamps->times;
        EXPECT_EQ(*stamps->times, times) << "every variable sampled at the same instants";
        values[saved.qualified_name] = as_doubles(stamps->values);
    }
    // Over one and a half review budgets per curve: the first view is
    // reduced and a zoomed-in window holds finer samples than it drew.
    ASSERT_GT(times.size(), static_cast<std::size_t>(review::REVIEW_POINT_BUDGET) * 3 / 2);

    const auto& uptime = values.at("demo.uptime_ms");
    for (std::size_t k = 0; k < times.size(); k += 997) {
        ASSERT_EQ(times[k], static_cast<double>(k) / 1000.0) << "sample " << k;
        ASSERT_EQ(uptime[k], static_cast<double>(k)) << "sample " << k;
    }
    const auto at = [&](const char* name, double t) { return values.at(name)[static_cast<std::size_t>(t * 1000.0)]; };
    struct Phase {
        double from, to;  // seconds: the set-point holds from `from`; checked once settled
        double setpoint;
        bool fault;
    };
    const std::vector<Phase> phases = {{0, 45, 1.0, false},   {45, 90, 2.5, false},  {90, 135, 0.5, false},
                                       {135, 180, 3.5, false}, {180, 200, 6.0, true}, {200, 250, 1.5, false}};
    for (const auto& p : phases) {
        SCOPED_TRACE(::testing::Message() << "set-point " << p.setpoint << " from " << p.from << " s");
        const double settled = p.from + 5.0;  // ten time constants
        EXPECT_EQ(at("demo.setpoint", settled), p.setpoint);
        EXPECT_NEAR(at("demo.amplitude", p.to - 0.01), p.fault ? 0.0 : p.setpoint, 0.01);
        EXPECT_EQ(at("demo.state", settled) == -1.0, p.fault);
        EXPECT_EQ(at("demo.status.overload", p.to - 0.01), !p.fault && p.setpoint > 2.0 ? 1.0 : 0.0);
        // The wave swings by the amplitude within one of its seconds.
        double peak = 0.0;
        for (double t = settled; t < settled + 1.0; t += 0.001) peak = std::max(peak, std::abs(at("demo.wave", t)));
        EXPECT_NEAR(peak, p.fault ? 0.0 : p.setpoint, 0.01 + p.setpoint * 0.01);
    }
}

int run_tool(const std::vector<std::string>& args) {
    std::string command = "'" + (examples_dir() / "kelvara_make_example").string() + "'";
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
    EXPECT_EQ(run_tool({"record", (examples_dir() / "firmware/kelvara_example.elf").string(), out.string(), "forever"}),
              2);
    if (std::filesystem::exists(out)) {
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

// Two recordings of the same firmware make the same workspace text and the
// same capture, value for value and stamp for stamp.
TEST(Examples, TwoRecordingsAreTheSame) {
    KELVARA_REQUIRE_EXAMPLES();
    kelvara::testing::TempDir dir;
    const auto elf = (examples_dir() / "firmware/kelvara_example.elf").string();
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
        EXPECT_EQ(sa->size(), 2001u) << "two seconds at 1000 per second, both ends included";
        EXPECT_EQ(*sa->times, *sb->times);
        EXPECT_EQ(as_doubles(sa->values), as_doubles(sb->values));
    }
}

// The first start opens the example workspace only on a machine where neither
// Kelvara nor the earlier application ever kept a setting: a seeded store would
// stop the earlier application's settings from being ported.
TEST(Examples, FirstStartSeedsTheLastWorkspaceOnlyIntoAnUntouchedStore) {
    KELVARA_REQUIRE_EXAMPLES();
    const std::string workspace = (examples_dir() / "workspaces/kelvara_example.kvws").string();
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

#undef KELVARA_REQUIRE_EXAMPLES
