// Priority and CPU pinning of the acquisition process, and its command-line
// arguments.
#include "acquisition/process.h"
#include "acquisition/process_setup.h"
#include "shared/program/error_chain.h"
#include "shared/program/errors.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <system_error>

namespace kelvara::acquisition {
namespace {

using kelvara::testing::LogCapture;
using log::Level;

// The code under test picks CPUs, applies priority and pinning, and carries the process's settings
// through a list of string arguments. Priority and pinning go through the functions in
// SchedulerControls, so the tests supply their own and can refuse or grant each request without
// changing the running process. The argument tests encode a full AcquisitionArgs, decode it and
// compare, then damage one argument at a time and expect a ValueError. The position of an argument
// in the list is part of the format, so these tests have to change along with the encoder.
TEST(ProcessSetup, KeepsTheLastCpuOrTheLastTwoFromFour) {
    struct Case {
        std::vector<int> allowed;
        std::vector<int> kept;
    };
    // Up to three CPUs leave the highest one, four or more leave the two highest. The choice goes
    // by number and not by position: {7, 2, 5, 3} gives {5, 7}. An empty list stays empty.
    const std::vector<Case> cases = {
        {{0}, {0}},
        {{0, 1}, {1}},
        {{0, 1, 2}, {2}},
        {{0, 1, 2, 3}, {2, 3}},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {6, 7}},
        {{7, 2, 5, 3}, {5, 7}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_cpus(c.allowed), c.kept);
}

TEST(ProcessSetup, RefusalsAreWarningsAndSuccessIsReported) {
    LogCapture logs;
    SchedulerControls refusing;
    refusing.set_nice = [](int) { return false; };
    refusing.get_nice = [] { return 0; };
    // Reading the allowed CPUs can throw, and pin_process_cpus has to turn that into a warning so
    // that acquisition still starts.
    refusing.allowed_cpus = []() -> std::vector<int> {
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted), "sched_getaffinity");
    };
    refusing.set_cpus = [](const std::vector<int>&) {};
    raise_process_priority(refusing);
    pin_process_cpus(refusing);

    std::vector<int> pinned;
    SchedulerControls granting;
    // The request succeeds only for TARGET_NICE, so asking for any other value would add a third
    // warning.
    granting.set_nice = [](int nice) { return nice == TARGET_NICE; };
    granting.get_nice = [] { return TARGET_NICE; };
    granting.allowed_cpus = [] { return std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}; };
    granting.set_cpus = [&](const std::vector<int>& cpus) { pinned = cpus; };
    raise_process_priority(granting);
    pin_process_cpus(granting);

    const auto warnings = logs.messages("acquisition.process", Level::Warning);
    // One warning belongs to each refused step, and the granting run must add none.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "Could not raise process priority \u2014 run with elevated privileges (sudo / CAP_SYS_NICE on Linux, "
              "admin on Windows)");
    // Only the start is compared, because the system's own error text follows it and differs
    // between platforms.
    EXPECT_TRUE(warnings[1].starts_with("Could not set CPU affinity: sched_getaffinity")) << warnings[1];
    EXPECT_EQ(pinned, (std::vector<int>{6, 7}));
    EXPECT_EQ(logs.messages("acquisition.process", Level::Info),
              (std::vector<std::string>{"Process nice value set to -10", "CPU affinity set to cores [6, 7]"}));
}

TEST(ProcessArguments, RoundTripAndMalformedInput) {
    AcquisitionArgs a;
    a.parent_pid = 4242;
    a.ctrl_queue = "kelvara_4242_p3_ctrl";
    a.log_queue = "kelvara_4242_p3_log";
    // The cores are 0 and 2, with a gap, so a decoder that numbered them by position would fail
    // the round trip.
    a.shm_names = {{0, "kelvara_4242_p3_c0"}, {2, "kelvara_4242_p3_c2"}};
    a.data_queues = {{0, "kelvara_4242_p3_c0_data"}, {2, "kelvara_4242_p3_c2_data"}};
    a.source_id = "swd:0669FF 49";
    a.config.sample_rate = 5000;
    // The values sit at the edges: an address near the top of 32 bits, and a core with no
    // addresses at all.
    a.config.cores = {ipc::CoreConfig{0, {0x20000000u, 0xFFFFFFFCu}, 7}, ipc::CoreConfig{2, {}, 50}};
    const auto argv = encode_process_arguments(a);
    EXPECT_EQ(decode_process_arguments(argv), a);

    auto broken = [&](std::size_t index, std::string value) {
        auto copy = argv;
        copy[index] = std::move(value);
        return copy;
    };
    // In turn: a process id with a trailing letter, a core entry without its equals sign, one
    // whose core is not a number, one with an empty name, a configuration that does not decode,
    // and a list that is one argument short.
    for (const auto& bad : {broken(0, "12x"), broken(3, "0kelvara"), broken(3, "a=b"), broken(4, "0="),
                            broken(6, "zz"), std::vector<std::string>(argv.begin(), argv.end() - 1)}) {
        EXPECT_THROW(decode_process_arguments(bad), ValueError);
    }
    // A configuration that does not decode keeps the decoder's error.
    try {
        decode_process_arguments(broken(6, "zz"));
        ADD_FAILURE() << "decoded";
    } catch (const ValueError& e) {
        const auto chain = error_chain(e);
        // The ValueError has to carry the decoder's error as its cause and repeat its text, so the
        // log shows what was wrong with the configuration.
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[1].kind, "kelvara::ipc::CodecError");
        EXPECT_EQ(std::string(e.what()), "Malformed configuration: " + chain[1].text);
    }
}

// A user-defined adapter travels to the acquisition process with its
// arguments, checked again on the way in: a record that would put a file
// name OpenOCD misreads, or text that is no record, is refused there too.
TEST(ProcessArguments, CarryTheDebugAdapterTheSourceNames) {
    AcquisitionArgs a;
    a.parent_pid = 4242;
    a.ctrl_queue = "c";
    a.log_queue = "l";
    a.source_id = "swd:adapter-00c0ffee";
    a.config.sample_rate = 200;
    const auto without = encode_process_arguments(a);
    EXPECT_EQ(decode_process_arguments(without).adapter, std::nullopt);

    DebugAdapter adapter;
    adapter.id = "adapter-00c0ffee";
    // The quotes and braces here, and the brace, bracket and dollar sign in the script below, have
    // meaning in JSON or in OpenOCD's Tcl. They have to come back unchanged.
    adapter.name = "Bench \"probe\" {1}";
    adapter.adapter = AdapterScript::lines("adapter driver dummy\n# a comment with } and [ and $\n");
    adapter.target = AdapterScript::file("/opt/boards/target.cfg");
    adapter.speed_khz = 4000;
    a.adapter = adapter;
    const auto argv = encode_process_arguments(a);
    // The adapter's argument is present even when there is no adapter, so the list keeps its
    // length and its last entry can be replaced below.
    ASSERT_EQ(argv.size(), without.size());
    EXPECT_EQ(decode_process_arguments(argv), a);

    auto with_adapter = [&](std::string text) {
        auto copy = argv;
        copy.back() = std::move(text);
        return copy;
    };
    // The first text is not complete JSON. The second has a path whose brace would end a braced
    // Tcl word, leaving the rest to be read as commands. The third has a space in its id.
    const std::pair<std::string, const char*> bad[] = {
        {"{", "Invalid JSON"},
        {R"({"id":"x","name":"n","adapter_config":"/a} ; shutdown ; {b.cfg"})", "without braces"},
        {R"({"id":"x y","name":"n","adapter_config":"/a.cfg"})", "must be 1 to 64 letters"},
    };
    for (const auto& [text, problem] : bad) {
        try {
            decode_process_arguments(with_adapter(text));
            ADD_FAILURE() << text;
        } catch (const ValueError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Malformed debug adapter: ")) << e.what();
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kelvara::acquisition
