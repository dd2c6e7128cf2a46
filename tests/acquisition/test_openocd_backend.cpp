// The OpenOCD backend without a target: the TCL RPC client against a real
// OpenOCD on its dummy adapter, reply parsing, the mapping of OpenOCD's
// failures onto error kinds, and device target lookup.
#include "acquisition/probe/openocd_backend.h"
#include "acquisition/probe/openocd_session.h"
#include "acquisition/probe/tcl_client.h"
#include "shared/ipc/child_process.h"
#include "support/comma_locale.h"
#include "support/live_target.h"
#include "support/openocd_installed.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace kelvara::acquisition::probe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kelvara::testing::openocd_installed;

// OpenOCD with no probe and no target: only its command port.
struct DummyOpenOcd {
    // The port must stay declared before the process: members are initialised in declaration
    // order, and the process arguments below read it.
    std::uint16_t port = kelvara::testing::free_port();
    // The first string of the list is the program's own name, its argv[0]. The GDB and telnet
    // ports are switched off so that several servers can run side by side without meeting on fixed
    // port numbers; only the TCL port, chosen per instance, is opened.
    ChildProcess process = ChildProcess::start(
        "/usr/bin/openocd", {"openocd", "-l", "/dev/null", "-c", "adapter driver dummy", "-c", "transport select jtag",
                             "-c", "gdb_port disabled", "-c", "telnet_port disabled", "-c",
                             fmt::format("tcl_port {}", port)});
};

TEST(TclClient, RunsCommandsAndReportsFailuresAndAVanishedServer) {
    if (!openocd_installed()) GTEST_SKIP() << "openocd is not installed";
    DummyOpenOcd ocd;
    // Starting the process does not mean that it listens yet, so a connect without this wait could
    // be refused.
    ASSERT_TRUE(kelvara::testing::wait_for_port(ocd.port, 5000));
    TclClient tcl;
    ASSERT_TRUE(tcl.connect(ocd.port));
    // The second run of the command happens only when the check fails, because the streamed
    // message is not evaluated otherwise.
    EXPECT_TRUE(tcl.run("version").starts_with("Open On-Chip Debugger")) << tcl.run("version");
    // Text with the protocol's own characters and a large reply.
    EXPECT_EQ(tcl.run("set a {OK ERR | x}"), "OK ERR | x");
    // The string is built inside OpenOCD, 8 characters times 200000, and only its length comes
    // back. The next line makes the reply itself large, so the client has to collect it up to its
    // end however many pieces it arrives in.
    EXPECT_EQ(tcl.run("string length [string repeat abcdefgh 200000]"), "1600000");
    EXPECT_EQ(tcl.run("string repeat a 300000").size(), 300000u);
    try {
        // Without a target this OpenOCD does not know the command. The client has to turn the
        // failed reply into an exception that carries OpenOCD's message and nothing added to it.
        tcl.run("read_memory 0 32 1");
        ADD_FAILURE() << "no error";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Transfer);
        EXPECT_EQ(std::string(e.what()), "invalid command name \"read_memory\"");
    }
    EXPECT_EQ(tcl.run("expr {6 * 7}"), "42");  // the connection survives an error

    ocd.process.kill();
    // The clock starts only after this wait, so that the time the process takes to end is not
    // counted against the client.
    ocd.process.wait_for(2s);
    const auto start = Clock::now();
    try {
        tcl.run("version");
        ADD_FAILURE() << "no error";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Gone);
    }
    // The short limit tells a noticed disconnect from a command that merely ran into a long
    // time-out.
    EXPECT_LT(Clock::now() - start, 500ms);
    // The loss is lasting: a further command on the same client has to throw as well, and must not
    // wait or return an empty reply.
    EXPECT_THROW(tcl.run("version"), ProbeError);
}

TEST(OpenOcdReplies, WordListsMustHoldExactlyTheAskedNumbers) {
    EXPECT_EQ(parse_word_list("0xc0ffee42 0x0 0xffffffff", 3), (std::vector<std::uint32_t>{0xC0FFEE42, 0, 0xFFFFFFFF}));
    EXPECT_EQ(parse_word_list("  0x1\n", 1), (std::vector<std::uint32_t>{1}));
    // In order: too few words, too many, a value one above the 32-bit range, trailing text, a
    // negative number and no number at all. 0x100000000 is 2^32, which a plain narrowing to 32
    // bits would turn into a believable 0.
    for (const auto& [text, count] : std::vector<std::pair<std::string, std::size_t>>{
             {"0x1 0x2", 3}, {"0x1 0x2", 1}, {"0x100000000", 1}, {"0x1z", 1}, {"-1", 1}, {"", 1}}) {
        EXPECT_THROW(parse_word_list(text, count), ProbeError) << text;
    }
}

// OpenOCD writes "3.248" whatever the desktop's language; a decimal-comma
// locale must not make 3 V of it.
TEST(OpenOcdReplies, TargetVoltageReadsTheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without the comma locale really in force the cases below would pass for any parser, so its
    // absence is a failure and not a skip.
    ASSERT_TRUE(comma.active()) << comma.problem();
    // A reading that is no number, or the implausible 120.0, gives no value instead of an error.
    // In the first log "2.1.0" stands before the voltage, so taking the first number of the text
    // would be wrong.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"Info : CMSIS-DAP: FW Version = 2.1.0\nInfo : Target voltage: 3.248\n", 3.248},
        {"Target voltage: 0.5", 0.5},
        {"Info : Target voltage: 120.0\n", std::nullopt},
        {"Info : Target voltage: n/a\n", std::nullopt},
        {"Info : no voltage here\n", std::nullopt},
    };
    for (const auto& [log, volts] : cases) EXPECT_EQ(parse_target_voltage(log), volts) << log;
}

TEST(OpenOcdReplies, RegisterReplies) {
    EXPECT_EQ(parse_register_reply("r0 (/32): 0x20000000"), 0x20000000u);
    EXPECT_EQ(parse_register_reply("xPSR (/32): 0x01000000\n"), 0x01000000u);
    // An empty reply, a register name without its value, and OpenOCD's own error text: none may
    // pass for a register that holds 0.
    for (const char* text : {"", "r0 (/32):", "invalid command name \"reg\""}) {
        EXPECT_THROW(parse_register_reply(text), ProbeError) << text;
    }
}

TEST(OpenOcdFailures, ErrorLinesChooseTheErrorKind) {
    struct Case {
        std::string log;
        ProbeErrorKind kind;
        std::string text;
    };
    // Each text is a prefix chosen by the kind of failure, followed by the log's error lines
    // without their "Error: " mark. Several error lines are joined by "; ", as in the "cannot read
    // IDR; init mode failed" case, while Info lines are left out.
    const std::vector<Case> cases{
        {"Info : x\nError: unable to find a matching CMSIS-DAP device\n", ProbeErrorKind::NotFound,
         "OpenOCD found no matching probe: unable to find a matching CMSIS-DAP device"},
        {"Error: open failed\n", ProbeErrorKind::NotFound, "OpenOCD found no matching probe: open failed"},
        {"Error: libusb_claim_interface() failed with LIBUSB_ERROR_BUSY\n", ProbeErrorKind::Busy,
         "OpenOCD could not open the probe: libusb_claim_interface() failed with LIBUSB_ERROR_BUSY"},
        // The probe answered; the target behind it did not, as configured.
        {"Error: Error connecting DP: cannot read IDR\nError: init mode failed\n", ProbeErrorKind::Connection,
         "OpenOCD reached the probe, but the target did not answer as configured: Error connecting DP: cannot read "
         "IDR; init mode failed"},
        {"Info : JTAG tap: sim.cpu tap/device found: 0x4ba00477\nError: Invalid ACK (4) in DAP response\n",
         ProbeErrorKind::Connection,
         "OpenOCD reached the probe, but the target did not answer as configured: Invalid ACK (4) in DAP response"},
        {"Error: sim.cpu2: IR capture error; saw 0x0f not 0x01\n", ProbeErrorKind::Connection,
         "OpenOCD reached the probe, but the target did not answer as configured: sim.cpu2: IR capture error; saw "
         "0x0f not 0x01"},
        // Nothing listening where the adapter's server should be.
        {"Error: remote_bitbang: Failed to connect: Connection refused\n", ProbeErrorKind::Connection,
         "OpenOCD could not connect: remote_bitbang: Failed to connect: Connection refused"},
        {"Info : nothing useful\n", ProbeErrorKind::Connection, "OpenOCD could not connect: OpenOCD ended"},
        // Errors from configuration files: where OpenOCD read them, unless it is its own start-up script.
        {"embedded:startup.tcl:28: Error: Can't find /x/interface.cfg\nin procedure 'script' \n",
         ProbeErrorKind::Connection, "OpenOCD refused the configuration: Can't find /x/interface.cfg"},
        {"Info : only one transport option; autoselect 'jtag'\n"
         "adapter-lines.cfg:2: Error: invalid command name \"bogus\"\nin procedure 'script' \n",
         ProbeErrorKind::Connection, "OpenOCD refused the configuration: adapter-lines.cfg:2: invalid command name \"bogus\""},
        // "Error:" inside another kind of line is no error line.
        {"Warn : the word Error: appears here\n", ProbeErrorKind::Connection,
         "OpenOCD could not connect: OpenOCD ended"},
    };
    for (const auto& c : cases) {
        // The second argument is the fallback reason, which appears in the result only when the
        // log has no error line of its own.
        const auto e = classify_openocd_failure(c.log, "OpenOCD ended");
        EXPECT_EQ(e.kind(), c.kind) << c.log;
        EXPECT_EQ(std::string(e.what()), c.text);
    }
}

TEST(OpenOcdBackend, DeviceTargetsAreOpenOcdTargetFilesOnly) {
    OpenOcdBackend backend;
    if (!std::filesystem::exists("/usr/share/openocd/scripts/target/stm32f4x.cfg")) GTEST_SKIP();
    // The name becomes part of a Tcl command, which is why the lookup has to accept only names of
    // existing target files.
    EXPECT_EQ(backend.device_target_config("stm32f4x"), std::vector<OpenOcdStep>{"source [find target/stm32f4x.cfg]"});
    // Upper case and a missing ending are accepted: STM32F4 finds the file stm32f4x.
    EXPECT_EQ(backend.device_target_config("STM32F4"), std::vector<OpenOcdStep>{"source [find target/stm32f4x.cfg]"});
    // An unknown part, a path out of the target directory, an empty name and a name with a second
    // command behind a semicolon all have to end as UnknownTarget, before any step is made from
    // them.
    for (const auto& bad : {"STM32F999XYZ", "../interface/dummy", "", "stm32f4x; shutdown"}) {
        try {
            backend.device_target_config(bad);
            ADD_FAILURE() << bad;
        } catch (const ProbeError& e) {
            EXPECT_EQ(e.kind(), ProbeErrorKind::UnknownTarget) << bad;
        }
    }
}

// Which target configurations are Cortex-M parts: those whose created
// targets, their own or those of the target configurations they source,
// include a Cortex-M core and no core of another kind.
TEST(OpenOcdBackend, CortexMPartsAreTheConfigurationsThatCreateOnlyCortexMCores) {
    kelvara::testing::TempDir scripts("kelvara-openocd-scripts");
    std::filesystem::create_directories(scripts.path() / "target");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(scripts.path() / "target" / (name + ".cfg")) << text;
    };
    // The sourced swj-dp.tcl does not exist in this directory, so a source that cannot be found
    // must not spoil the result. The target's name is an unexpanded variable; the type after it is
    // what counts.
    write("mcu", "source [find target/swj-dp.tcl]\nset _TARGETNAME $_CHIPNAME.cpu\n"
                 "target create $_TARGETNAME cortex_m -endian little -dap $_CHIPNAME.dap\n");
    // No target of its own: the answer has to come through the sourced file.
    write("mcu_board", "# a board variant\nsource [find target/mcu.cfg]\n");
    // A mem_ap target is an access port and no core, so it does not count as a core of another
    // kind.
    write("mcu_trace", "target create $_CHIPNAME.cpu cortex_m -dap x\ntarget create $_CHIPNAME.ap2 mem_ap -ap-num 2\n");
    // An hla_target counts as a Cortex-M core, and the command is found although it is indented
    // inside a condition.
    write("mcu_hla", "if { [using_hla] } {\n  target create $_TARGETNAME hla_target -chain-position x\n}\n");
    write("soc", "target create $_CHIPNAME.cpu0 cortex_a -dap x\n");
    // One Cortex-M core is not enough when another kind of core stands beside it.
    write("soc_with_mcu", "target create a7 cortex_a -dap x\ntarget create m4 cortex_m -dap x\n");
    write("fpga", "source [find target/soc.cfg]\n");
    // The only mention of cortex_m is in a comment, which must be ignored; the live line creates
    // an arm7tdmi.
    write("commented", "# target create $_TARGETNAME cortex_m\ntarget create $_TARGETNAME arm7tdmi\n");
    // These two files source each other, so the search has to remember where it has been or it
    // would never end. Both count as Cortex-M parts: loop_a creates the core itself, and loop_b
    // reaches it through loop_a.
    write("loop_a", "source [find target/loop_b.cfg]\ntarget create x cortex_m\n");
    write("loop_b", "source [find target/loop_a.cfg]\n");
    write("empty", "");
    OpenOcdBackend backend("openocd", scripts.path());
    // Names match without regard to case, as MCU_BOARD shows. A file that creates no target and a
    // name without a file both give false, not an exception.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"mcu", true},   {"MCU_BOARD", true},     {"mcu_trace", true}, {"mcu_hla", true},  {"soc", false},
        {"soc_with_mcu", false}, {"fpga", false}, {"commented", false}, {"loop_a", true}, {"loop_b", true},
        {"empty", false}, {"absent", false},
    };
    for (const auto& [name, cortex_m] : cases) EXPECT_EQ(backend.is_cortex_m_target(name), cortex_m) << name;
}

TEST(OpenOcdBackend, UsbProbeConfigurationFollowsKindAndSerial) {
    struct Case {
        ProbeKind kind;
        std::string serial;
        std::vector<OpenOcdStep> adapter;
    };
    // The serial number is kept as text, so the leading zeros of 000123 survive, and the braces
    // make Tcl take it literally. The ST-Link needs its own transport name. An id such as usb1-2.3
    // is a place on the bus and no serial number, so the serial step is dropped.
    const std::vector<Case> cases{
        {ProbeKind::CmsisDap, "0240000034",
         {"source [find interface/cmsis-dap.cfg]", "adapter serial {0240000034}", "transport select swd",
          "adapter speed 4000"}},
        {ProbeKind::StLink, "066DFF",
         {"source [find interface/stlink-dap.cfg]", "adapter serial {066DFF}", "transport select dapdirect_swd",
          "adapter speed 4000"}},
        {ProbeKind::JLink, "000123",
         {"source [find interface/jlink.cfg]", "adapter serial {000123}", "transport select swd", "adapter speed 4000"}},
        // No readable serial number: the first probe of its kind.
        {ProbeKind::CmsisDap, "usb1-2.3",
         {"source [find interface/cmsis-dap.cfg]", "transport select swd", "adapter speed 4000"}},
    };
    for (const auto& c : cases) {
        ProbeDescriptor d;
        d.kind = c.kind;
        d.unique_id = c.serial;
        EXPECT_EQ(OpenOcdBackend::usb_probe_config(d).adapter, c.adapter) << c.serial;
    }
}

TEST(OpenOcdBackend, AProbeOpenOcdCannotFindFailsFastWithItsReason) {
    if (!openocd_installed()) GTEST_SKIP() << "openocd is not installed";
    OpenOcdBackend backend;
    // With the USB scan on, probes plugged into the test machine would join the list and upset the
    // count below.
    backend.set_scan_usb(false);
    ProbeDescriptor d;
    d.unique_id = "KVNOSUCHPROBE";
    d.kind = ProbeKind::CmsisDap;
    backend.add_configured_probe(d, OpenOcdBackend::usb_probe_config(d));
    EXPECT_EQ(backend.list_probes().size(), 1u);
    // An id that no configured probe has gives a null session; the exception is kept for a probe
    // that is known but cannot be opened.
    EXPECT_EQ(backend.open_session({std::string("OTHER"), "cortex_m"}), nullptr);
    const auto start = Clock::now();
    try {
        // Now the id matches, so OpenOCD is really started and searches for this serial number in
        // vain.
        backend.open_session({std::string("KVNOSUCHPROBE"), "cortex_m"});
        ADD_FAILURE() << "opened";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::NotFound) << e.what();
        EXPECT_NE(std::string(e.what()).find("CMSIS-DAP"), std::string::npos) << e.what();
    }
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST(OpenOcdBackend, AnAdapterWithoutATargetIsAConnectionFailure) {
    if (!openocd_installed()) GTEST_SKIP() << "openocd is not installed";
    OpenOcdBackend backend;
    backend.set_scan_usb(false);
    ProbeDescriptor d;
    d.unique_id = "DUMMY";
    // The second, empty list holds the target steps: OpenOCD comes up with its adapter but creates
    // no target.
    backend.add_configured_probe(d, {{"adapter driver dummy", "transport select jtag"}, {}});
    try {
        // No id is given, so the backend takes the one probe it knows.
        backend.open_session({std::nullopt, "cortex_m"});
        ADD_FAILURE() << "opened";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Connection) << e.what();
        EXPECT_NE(std::string(e.what()).find("OpenOCD has no target"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kelvara::acquisition::probe
