// User-defined debug adapters in the OpenOCD backend: how their
// configuration reaches OpenOCD (files only, in order; typed lines through a
// private file), how they are listed beside the USB probes, and what a
// configuration OpenOCD cannot use gives: OpenOCD's own words, and no
// OpenOCD left running.
#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/openocd_backend.h"
#include "acquisition/probe/openocd_session.h"
#include "support/file_contents.h"
#include "support/live_target.h"
#include "support/temp_dir.h"
#include "support/openocd_installed.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::acquisition::probe {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvara::testing::TempDir;
using kelvara::testing::openocd_installed;

// Children of this process whose command is "openocd", running or not yet reaped.
std::vector<pid_t> openocd_children() {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, comm;
        pid_t ppid = -1;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:")) comm = line.substr(line.find_first_not_of(" \t", 5));
            if (line.starts_with("PPid:")) ppid = std::stoi(line.substr(5));
        }
        if (ppid == ::getpid() && comm == "openocd") out.push_back(std::stoi(name));
    }
    return out;
}

// Points the temporary folder (where sessions make their own) at a folder
// of the test while it lives.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTempFolder() {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> saved_;
};

DebugAdapter adapter_of(std::string id, AdapterScript interface, AdapterScript target = {}) {
    DebugAdapter a;
    a.id = std::move(id);
    a.name = "Adapter " + a.id;
    a.adapter = std::move(interface);
    a.target = std::move(target);
    return a;
}

TEST(OpenOcdAdapters, ConfigurationReachesOpenOcdAsFilesInOrder) {
    TempDir dir("kelvara-openocd-args");
    DebugAdapter a = adapter_of("adapter-5eed0001", AdapterScript::file("/etc/kelvara/my adapter [v2].cfg"),
                                AdapterScript::lines("jtag newtap sim cpu -irlen 4\ntarget create x cortex_m"));
    // A name is shown, never run: it must not reach OpenOCD at all.
    a.name = "bench } ; shutdown ; {";
    a.transport = "jtag";
    a.speed_khz = 500;
    const OpenOcdConfig config = OpenOcdBackend::debug_adapter_config(a);
    std::vector<OpenOcdStep> steps = config.adapter;
    steps.insert(steps.end(), config.generic_target.begin(), config.generic_target.end());
    const auto written = write_config_lines(steps, dir.path());
    const auto argv = openocd_arguments(written, 6666, "/tmp/openocd.log");
    const std::string target_file = (dir.path() / "target-lines.cfg").string();
    EXPECT_EQ(argv, (std::vector<std::string>{"-l", "/tmp/openocd.log", "-c", "gdb_port disabled", "-c",
                                              "telnet_port disabled", "-c", "tcl_port 6666", "-f",
                                              "/etc/kelvara/my adapter [v2].cfg", "-c", "transport select jtag", "-c",
                                              "adapter speed 500", "-f", target_file}));
    // The typed lines, as typed (with a final line break), readable by this user alone.
    EXPECT_EQ(kelvara::testing::file_contents(target_file), "jtag newtap sim cpu -irlen 4\ntarget create x cortex_m\n");
    struct stat st {};
    ASSERT_EQ(::stat(target_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& arg : argv) EXPECT_EQ(arg.find("shutdown"), std::string::npos) << arg;

    // Without a target configuration: the generic Cortex-M target, and no
    // transport or speed of the adapter's own.
    const OpenOcdConfig generic =
        OpenOcdBackend::debug_adapter_config(adapter_of("a", AdapterScript::lines("adapter driver dummy")));
    EXPECT_EQ(generic.adapter, (std::vector<OpenOcdStep>{OpenOcdStep::lines("adapter-lines.cfg", "adapter driver dummy")}));
    ASSERT_FALSE(generic.generic_target.empty());
    EXPECT_EQ(generic.generic_target.front(), OpenOcdStep("source [find target/swj-dp.tcl]"));
}

TEST(OpenOcdAdapters, AFileNameOpenOcdWouldRunAsScriptNeverReachesIt) {
    // Such an adapter does not validate...
    const DebugAdapter bad = adapter_of("a", AdapterScript::file("/tmp/x} ; shutdown ; {y.cfg"));
    EXPECT_THROW(OpenOcdBackend::debug_adapter_config(bad), ValueError);
    // ... and a step list built some other way is refused where the command line is made.
    for (const char* path : {"/tmp/x} ; shutdown ; {y.cfg", "relative.cfg", "/tmp/a\\b.cfg", "/tmp/a\nb.cfg"}) {
        try {
            openocd_arguments({OpenOcdStep::file(path)}, 6666, "/tmp/log");
            ADD_FAILURE() << path;
        } catch (const ProbeError& e) {
            EXPECT_EQ(e.kind(), ProbeErrorKind::Connection) << path;
        }
    }
    EXPECT_THROW(openocd_arguments({OpenOcdStep::lines("x.cfg", "adapter driver dummy")}, 6666, "/tmp/log"),
                 ProbeError);
}

TEST(OpenOcdAdapters, AdaptersAreListedFirstByNameAndOpenedByTheirId) {
    OpenOcdBackend backend;
    ProbeDescriptor usb;
    usb.unique_id = "066DFF";
    usb.description = "STLINK-V3";
    usb.kind = ProbeKind::StLink;
    backend.set_usb_lister([usb] { return std::vector<ProbeDescriptor>{usb}; });
    ProbeDescriptor configured;
    configured.unique_id = "SIMDP1";
    backend.add_configured_probe(configured, {{"adapter driver dummy"}, {}});
    const DebugAdapter one = adapter_of("adapter-00000001", AdapterScript::file("/a.cfg"));
    DebugAdapter two = adapter_of("simulated-target", AdapterScript::lines("adapter driver dummy"));
    two.name = "Simulated target (example firmware)";
    backend.set_debug_adapters({one, two});

    std::vector<std::string> ids;
    for (const auto& p : backend.list_probes()) ids.push_back(p.unique_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"adapter-00000001", "simulated-target", "SIMDP1", "066DFF"}));
    EXPECT_EQ(backend.debug_adapter("simulated-target"), two);
    EXPECT_EQ(backend.debug_adapter("066DFF"), std::nullopt);

    // Discovery: an adapter has no USB link to check and is labelled by its name.
    const auto shared = std::shared_ptr<OpenOcdBackend>(&backend, [](OpenOcdBackend*) {});
    std::vector<std::string> labels;
    std::vector<std::string> sources;
    for (const auto& p : drivers::discover_probes(shared)) {
        labels.push_back(p.label());
        sources.push_back(p.source_id());
        EXPECT_EQ(p.adapter, p.unique_id == one.id || p.unique_id == two.id) << p.unique_id;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Adapter adapter-00000001", "Simulated target (example firmware)",
                                                "SWD probe (SIMDP1)", "STLINK-V3 (066DFF)"}));
    EXPECT_EQ(sources, (std::vector<std::string>{"swd:adapter-00000001", "swd:simulated-target", "swd:SIMDP1",
                                                 "swd:066DFF"}));

    // Replacing the list forgets the old adapters.
    backend.set_debug_adapters({two});
    EXPECT_EQ(backend.list_probes().size(), 3u);
    EXPECT_EQ(backend.debug_adapter(one.id), std::nullopt);
}

TEST(OpenOcdAdapters, AConfigurationOpenOcdCannotUseGivesItsOwnWordsAndLeavesNothingRunning) {
    if (!openocd_installed()) GTEST_SKIP() << "openocd is not installed";
    const std::uint16_t closed_port = kelvara::testing::free_port();
    struct Case {
        const char* what;
        DebugAdapter adapter;
        std::vector<std::string> words;  // in the error's text
    };
    const Case cases[] = {
        {"a missing file",
         adapter_of("missing", AdapterScript::file("/nonexistent-kelvara/interface.cfg")),
         {"OpenOCD refused the configuration: ", "Can't find /nonexistent-kelvara/interface.cfg"}},
        {"a line OpenOCD refuses",
         adapter_of("refused", AdapterScript::lines("adapter driver dummy\nno_such_command 1\n")),
         {"OpenOCD refused the configuration: ", R"(adapter-lines.cfg:2: invalid command name "no_such_command")"}},
        {"an adapter that does not answer",
         adapter_of("silent",
                    AdapterScript::lines(fmt::format("adapter driver remote_bitbang\nremote_bitbang host 127.0.0.1\n"
                                                     "remote_bitbang port {}\ntransport select jtag\n",
                                                     closed_port)),
                    AdapterScript::lines("jtag newtap sim cpu -irlen 4\n")),
         {"OpenOCD could not connect: ", "Failed to connect"}},
    };
    TempDir temp("kelvara-openocd-temp");
    const ScopedTempFolder scoped(temp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenOcdBackend backend;
        backend.set_scan_usb(false);
        backend.set_debug_adapters({c.adapter});
        const auto start = std::chrono::steady_clock::now();
        try {
            backend.open_session({c.adapter.id, "cortex_m"});
            ADD_FAILURE() << "opened";
        } catch (const ProbeError& e) {
            const std::string text = e.what();
            for (const auto& w : c.words) EXPECT_NE(text.find(w), std::string::npos) << text;
            // The session's private folder is no part of what the user reads.
            EXPECT_EQ(text.find("kelvara-openocd-"), std::string::npos) << text;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(openocd_children(), std::vector<pid_t>{}) << "OpenOCD was left running or unreaped";
        EXPECT_TRUE(fs::is_empty(temp.path())) << "the session's folder (with the typed lines) was left behind";
    }
}

}  // namespace
}  // namespace kelvara::acquisition::probe
