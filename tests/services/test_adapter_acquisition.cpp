// An acquisition on a user-defined debug adapter: the adapter's
// configuration travels with the acquisition process's arguments (the
// process has no settings of its own), the process reaches the running
// target through OpenOCD with it, samples flow and a write reaches the
// firmware. A configuration OpenOCD cannot use ends the process with
// OpenOCD's own words as the lost probe's reason, and leaves no OpenOCD
// behind.
#include "services/probe_manager.h"
#include "support/core_reader.h"
#include "support/live_target.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kelvara::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvara::testing::CoreReader;
using kelvara::testing::LiveTarget;

ipc::CmdConfigure watching(std::vector<std::uint32_t> addresses) {
    ipc::CmdConfigure config;
    config.sample_rate = 200;
    config.cores = {ipc::CoreConfig{0, std::move(addresses), 10}};
    return config;
}

// Processes whose command line mentions `text`.
std::vector<std::string> processes_mentioning(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos) out.push_back(name + ": " + cmdline);
    }
    return out;
}

TEST(AdapterAcquisition, TheAcquisitionProcessOpensTheAdapterItIsHanded) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    ProbeManager manager(nullptr, nullptr);
    const DebugAdapter adapter = target.debug_adapter("sim-adapter");
    const int id = manager.attach_probe(adapter.source_id(), watching({kelvara::testing::LIVE_COUNTER,
                                                                       kelvara::testing::LIVE_ECHO}),
                                        adapter);
    CoreReader core(manager.handle(id)->cores.at(0));
    ASSERT_TRUE(core.read_until([&] { return core.rows.size() >= 2 && core.rows.back()[0] > core.rows.front()[0]; }))
        << "no advancing counter from the firmware" << (core.losses.empty() ? "" : ": " + core.losses.front().reason);

    manager.write_memory(id, 0, kelvara::testing::LIVE_SETPOINT, std::string("\xEE\xFF\xC0\x00", 4));
    ASSERT_TRUE(core.read_until([&] { return core.rows.back()[1] == 0x00C0FFEEu; })) << "the firmware never echoed";
    EXPECT_TRUE(core.losses.empty());
    manager.detach_probe(id);
}

TEST(AdapterAcquisition, AnAdapterOpenOcdCannotReachEndsTheRunWithOpenOcdsWords) {
    if (!fs::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd is not installed";
    // The acquisition process makes its OpenOCD folder under this one.
    kelvara::testing::TempDir temp("kelvara-adapter-run");
    const char* old_tmp = std::getenv("TMPDIR");
    const std::string saved = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);

    ProbeManager manager(nullptr, nullptr);
    const DebugAdapter adapter = LiveTarget::unreachable_adapter("silent-adapter", "Silent");
    const int id = manager.attach_probe(adapter.source_id(), watching({kelvara::testing::LIVE_COUNTER}), adapter);
    const auto handle = manager.handle(id);
    CoreReader core(handle->cores.at(0));
    const bool lost = core.read_until([&] { return !core.losses.empty(); }, 20s);
    if (old_tmp) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_TRUE(lost) << "no lost probe reported";
    const std::string reason = core.losses.front().reason;
    EXPECT_NE(reason.find("Failed to open swd:silent-adapter"), std::string::npos) << reason;
    EXPECT_NE(reason.find("OpenOCD could not connect: "), std::string::npos) << reason;
    EXPECT_NE(reason.find("Failed to connect"), std::string::npos) << reason;
    EXPECT_TRUE(core.rows.empty());

    // The process ends by itself, and nothing it started is left.
    EXPECT_TRUE(handle->proc.wait_for(5s).has_value()) << "the acquisition process did not end";
    EXPECT_EQ(processes_mentioning(temp.path().string()), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(temp.path())) << "OpenOCD's folder (with the typed lines) was left behind";
    manager.detach_probe(id);
}

}  // namespace
}  // namespace kelvara::services
