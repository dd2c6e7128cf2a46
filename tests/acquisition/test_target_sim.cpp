// The simulated target's debug port program (kelvara_target_sim) on its own,
// with no emulator: a RAM file stands in for the board's shared RAM and a
// small remote_bitbang client in the test drives the JTAG port as OpenOCD
// does. The command line is checked before anything starts, and a
// termination request ends the program cleanly, port file removed, whether
// a debugger is connected or not; so does the emulator's monitor closing,
// with a failure status. A firmware image is programmed into the RAM file
// before anything is served.
#include "shared/ipc/child_process.h"
#include "support/elf_image.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::acquisition {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::TempDir;

constexpr std::uint32_t RAM_BASE = 0x21000000;
constexpr std::uint32_t IR_DPACC = 0xA, IR_APACC = 0xB;

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the program once per argument list, all at once, each to its end
// (or killed after ten seconds: one that wrongly starts serving fails the
// test instead of hanging it) with stdout and stderr captured.
std::vector<Outcome> run_simulator(const std::vector<std::vector<std::string>>& runs) {
    std::vector<FILE*> pipes;
    for (const auto& args : runs) {
        std::string command = "timeout 10 '" + kelvara::testing::debug_port_simulator().string() + "'";
        for (const auto& a : args) command += " '" + a + "'";
        command += " 2>&1";
        pipes.push_back(::popen(command.c_str(), "r"));
    }
    std::vector<Outcome> outcomes(runs.size());
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        if (pipes[i] == nullptr) continue;
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipes[i])) > 0) outcomes[i].output.append(buffer, n);
        const int status = ::pclose(pipes[i]);
        outcomes[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return outcomes;
}

// A remote_bitbang client: every clock is two pin writes (TCK low, then
// high, when the TAP samples TMS and TDI), every TDO read an 'R' answered
// with '0' or '1'.
class JtagClient {
public:
    explicit JtagClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot connect to the simulator");
        // Test-Logic-Reset, then Run-Test/Idle.
        for (int i = 0; i < 5; ++i) clock(1, 0);
        clock(0, 0);
        flush(0);
    }
    ~JtagClient() { ::close(fd_); }
    JtagClient(const JtagClient&) = delete;
    JtagClient& operator=(const JtagClient&) = delete;

    void instruction(std::uint32_t ir) {
        clock(1, 0);  // Select-DR
        clock(1, 0);  // Select-IR
        clock(0, 0);  // Capture-IR
        clock(0, 0);  // Shift-IR
        for (int i = 0; i < 4; ++i) clock(i == 3, (ir >> i) & 1);  // the last bit leaves for Exit1-IR
        clock(1, 0);  // Update-IR
        clock(0, 0);  // Run-Test/Idle
        flush(0);
    }

    // Shifts `bits` bits of value through the data register; what it held.
    std::uint64_t data(std::uint64_t value, int bits) {
        clock(1, 0);  // Select-DR
        clock(0, 0);  // Capture-DR
        clock(0, 0);  // Shift-DR
        for (int i = 0; i < bits; ++i) {
            pending_ += 'R';
            clock(i == bits - 1, (value >> i) & 1);
        }
        clock(1, 0);  // Update-DR
        clock(0, 0);  // Run-Test/Idle
        const std::string tdo = flush(bits);
        std::uint64_t captured = 0;
        for (int i = 0; i < bits; ++i) captured |= std::uint64_t{tdo[i] == '1'} << i;
        return captured;
    }

    // One DPACC or APACC access: RnW, A[3:2] and 32 data bits; what the scan
    // captured (the posted result of the access before it, and its ACK).
    std::uint64_t access(std::uint32_t reg, bool read, std::uint32_t value = 0) {
        return data(std::uint64_t{value} << 3 | (reg >> 2) << 1 | (read ? 1u : 0u), 35);
    }

    std::uint32_t read_word(std::uint32_t address) {
        instruction(IR_APACC);
        access(0x4, false, address);  // TAR
        access(0xC, true);            // DRW, posted
        instruction(IR_DPACC);
        return static_cast<std::uint32_t>(access(0xC, true) >> 3);  // RDBUFF shifts the result out
    }

    void write_word(std::uint32_t address, std::uint32_t value) {
        instruction(IR_APACC);
        access(0x4, false, address);
        access(0xC, false, value);
    }

private:
    void clock(bool tms, bool tdi) {
        const char pins = static_cast<char>('0' + (tms ? 2 : 0) + (tdi ? 1 : 0));
        pending_ += pins;
        pending_ += static_cast<char>(pins + 4);
    }

    // Sends the pending pin writes and reads the `answers` TDO bits they ask for.
    std::string flush(int answers) {
        if (::send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pending_.size()))
            throw std::runtime_error("the simulator closed");
        pending_.clear();
        std::string tdo;
        while (static_cast<int>(tdo.size()) < answers) {
            char buffer[64];
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) throw std::runtime_error("the simulator closed");
            tdo.append(buffer, static_cast<std::size_t>(n));
        }
        return tdo;
    }

    int fd_ = -1;
    std::string pending_;
};

// A RAM file of 4 KB whose word i holds 0x1000 + i.
std::filesystem::path make_ram(const TempDir& dir) {
    std::string bytes(4096, '\0');
    for (std::uint32_t i = 0; i < 1024; ++i) {
        const std::uint32_t word = 0x1000 + i;
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(word >> (8 * b));
    }
    return dir.write("ram", bytes);
}

std::uint32_t file_word(const std::filesystem::path& file, std::uint32_t offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The simulator started on a RAM file (and the extra arguments), once it has
// written its port; `started` runs between the start and the wait.
struct RunningSimulator {
    explicit RunningSimulator(const TempDir& dir, const std::vector<std::string>& extra = {},
                              const std::function<void()>& started = {})
        : ram(make_ram(dir)), port_file(dir.file("sim.port")) {
        std::vector<std::string> args{"kelvara_target_sim", "--ram", ram.string(), "--port-file", port_file.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        process = ChildProcess::start(kelvara::testing::debug_port_simulator(), args);
        if (started) started();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(port_file)) {
            if (std::chrono::steady_clock::now() > deadline || !process.running())
                throw std::runtime_error("the simulator did not write its port");
            std::this_thread::sleep_for(10ms);
        }
        std::ifstream(port_file) >> port;
    }
    std::filesystem::path ram, port_file;
    ChildProcess process;
    std::uint16_t port = 0;
};

// A bad command line ends with status 2 and the usage before anything
// starts; what cannot be reached (the RAM file, the monitor, the port
// file's folder) with status 1. Neither leaves a port file.
TEST(TargetSim, RefusesWhatItCannotUseWithoutLeavingAPortFile) {
    TempDir dir;
    const std::string ram = make_ram(dir).string();
    const std::string port_file = dir.file("sim.port").string();
    // An image linked at 0 (the emulator's own boot memory): only the shared RAM can take one.
    const std::string outside = dir.file("outside.elf").string();
    kelvara::testing::write_elf(outside, {{1, 0, 0, {1, 2, 3, 4}, 0}});
    const std::string too_long = dir.file("too_long.elf").string();
    kelvara::testing::write_elf(too_long, {{1, RAM_BASE + 4090, RAM_BASE + 4090, std::vector<std::uint8_t>(8, 1), 0}});
    const std::string not_elf = dir.write("not.elf", "not an ELF file").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{}, 2, "--ram and --port-file are required"},
        {{"--ram", ram}, 2, "--ram and --port-file are required"},
        {{"--ram", ram, "--port-file", port_file, "--speed", "9"}, 2, "unknown argument --speed"},
        {{"--ram", ram, "--port-file"}, 2, "--port-file needs a value"},
        {{"--ram=", "--port-file", port_file}, 2, "--ram needs a value"},
        {{"--ram", ram, "--ram", ram, "--port-file", port_file}, 2, "--ram is given twice"},
        {{"--ram", ram, "--port-file", port_file, "--qmp", "0"}, 2, "--qmp needs a port number from 1 to 65535, not 0"},
        {{"--ram", ram, "--port-file", port_file, "--gdb=70000"}, 2, "--gdb needs a port number from 1 to 65535"},
        {{"--ram", ram, "--port-file", port_file, "--qmp", "12ab"}, 2, "--qmp needs a port number"},
        {{"--ram", ram, "--port-file", port_file, "--qmp", "4444", "--qmp-socket", "/x"}, 2,
         "--qmp and --qmp-socket exclude each other"},
        {{"--ram", ram, "--port-file", port_file, "--gdb-socket", "/x", "--gdb", "4444"}, 2,
         "--gdb and --gdb-socket exclude each other"},
        {{"--ram", ram, "--port-file", port_file, "--flash-image"}, 2, "--flash-image needs a value"},
        {{"--ram", ram, "--port-file", port_file, "--flash-image", outside}, 1,
         "a segment of the firmware image (0x00000000, 4 bytes) lies outside the board's shared RAM "
         "(0x21000000-0x21000fff)"},
        {{"--ram", ram, "--port-file", port_file, "--flash-image", too_long}, 1, "lies outside the board's shared RAM"},
        {{"--ram", ram, "--port-file", port_file, "--flash-image", not_elf}, 1,
         "cannot load the firmware image " + not_elf + ": not an ELF file"},
        {{"--ram", ram, "--port-file", port_file, "--flash-image", dir.file("missing.elf").string()}, 1,
         "cannot load the firmware image"},
        {{"--ram", dir.file("missing").string(), "--port-file", port_file}, 1, "cannot open the RAM file"},
        {{"--ram", dir.path().string(), "--port-file", port_file}, 1, "cannot open the RAM file"},
        {{"--ram", ram, "--port-file", port_file, "--qmp-socket", dir.file("no-monitor").string()}, 1,
         "cannot connect to QMP"},
        {{"--ram", ram, "--port-file", dir.file("no/such/folder/sim.port").string()}, 1, "cannot write"},
    };
    std::vector<std::vector<std::string>> runs;
    for (const auto& c : cases) runs.push_back(c.args);
    const std::vector<Outcome> outcomes = run_simulator(runs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Outcome& out = outcomes[i];
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(out.status, c.status);
        EXPECT_NE(out.output.find(c.reason), std::string::npos) << out.output;
        EXPECT_EQ(out.output.find("usage: kelvara_target_sim") != std::string::npos, c.status == 2) << out.output;
        EXPECT_FALSE(std::filesystem::exists(port_file));
        EXPECT_FALSE(std::filesystem::exists(port_file + ".tmp"));
    }
}

TEST(TargetSim, ServesTheRamFileThroughTheMemoryAccessPort) {
    TempDir dir;
    RunningSimulator sim(dir);
    JtagClient jtag(sim.port);
    EXPECT_EQ(jtag.data(0, 32), 0x4BA00477u) << "IDCODE after a TAP reset";
    EXPECT_EQ(jtag.read_word(RAM_BASE + 0x40), 0x1010u);
    EXPECT_EQ(jtag.read_word(RAM_BASE + 0xFFC), 0x13FFu);
    jtag.write_word(RAM_BASE + 0x80, 0xCAFEF00D);
    EXPECT_EQ(file_word(sim.ram, 0x80), 0xCAFEF00Du) << "a write reaches the shared file";
    EXPECT_EQ(jtag.read_word(0xE000ED00), 0x412FC231u) << "CPUID of a Cortex-M3";
}

// The image's load segments land in the RAM file at their load addresses
// before the port is served; the bytes around them stay as they were.
TEST(TargetSim, AFirmwareImageIsProgrammedIntoTheSharedRamBeforeServing) {
    TempDir dir;
    const auto image = dir.file("image.elf");
    const std::vector<std::uint8_t> code{0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    const std::vector<std::uint8_t> data{0x55, 0xAA};
    kelvara::testing::write_elf(image, {{1, RAM_BASE + 0x100, RAM_BASE + 0x100, code, 0},
                                        {1, RAM_BASE + 0x40, RAM_BASE + 0x800, data, 0x40}});
    RunningSimulator sim(dir, {"--flash-image", image.string()});
    EXPECT_EQ(file_word(sim.ram, 0x100), 0xEFBEADDEu);
    EXPECT_EQ(file_word(sim.ram, 0x104), 0x1001u) << "the bytes after the segment are untouched";
    EXPECT_EQ(file_word(sim.ram, 0x800) & 0xFFFFu, 0xAA55u) << "placed at its load address, not its run address";
    EXPECT_EQ(file_word(sim.ram, 0x40), 0x1010u);
    JtagClient jtag(sim.port);
    EXPECT_EQ(jtag.read_word(RAM_BASE + 0x100), 0xEFBEADDEu);
}

TEST(TargetSim, ATerminationRequestEndsItCleanlyWithOrWithoutADebugger) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const bool connected : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "signal " << signal << (connected ? ", debugger connected" : ""));
            TempDir dir;
            RunningSimulator sim(dir);
            std::optional<JtagClient> jtag;
            if (connected) {
                jtag.emplace(sim.port);
                ASSERT_EQ(jtag->data(0, 32), 0x4BA00477u);
            }
            ASSERT_EQ(::kill(sim.process.pid(), signal), 0);
            const auto status = sim.process.wait_for(5s);
            ASSERT_TRUE(status) << "still running";
            EXPECT_TRUE(status->ok()) << "exited " << status->exited << " code " << status->code << " signal "
                                      << status->signal;
            EXPECT_FALSE(std::filesystem::exists(sim.port_file));
            EXPECT_TRUE(std::filesystem::exists(sim.ram)) << "the RAM file is the emulator's, not the simulator's";
        }
    }
}

// An emulator's QMP monitor on a Unix-domain socket that greets its one
// client and accepts the capabilities; gone when hung up.
class FakeMonitor {
public:
    explicit FakeMonitor(const std::filesystem::path& path) : path_(path.string()) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.copy(addr.sun_path, path_.size());
        server_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (server_ < 0 || ::bind(server_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(server_, 1) != 0)
            throw std::runtime_error("cannot listen on " + path_);
    }
    ~FakeMonitor() {
        hang_up();
        ::close(server_);
    }
    const std::string& path() const { return path_; }
    // Takes the client and answers the greeting exchange.
    void greet() {
        pollfd p{server_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1 || (client_ = ::accept(server_, nullptr, nullptr)) < 0)
            throw std::runtime_error("the simulator never connected to the monitor");
        send(R"({"QMP": {"version": {}, "capabilities": []}})");
        std::string request;
        char c;
        while (request.find('\n') == std::string::npos && ::recv(client_, &c, 1, 0) == 1) request += c;
        if (request.find("qmp_capabilities") == std::string::npos) throw std::runtime_error("no capabilities asked");
        send(R"({"return": {}})");
        // An event between commands is no reason to end.
        send(R"({"event": "RESUME", "timestamp": {"seconds": 1, "microseconds": 0}})");
    }
    void hang_up() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    void send(const std::string& line) {
        const std::string text = line + "\n";
        ::send(client_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    std::string path_;
    int server_ = -1;
    int client_ = -1;
};

TEST(TargetSim, TheEmulatorGoingAwayEndsItWithAFailureWithOrWithoutADebugger) {
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "debugger connected" : "no debugger");
        TempDir dir;
        FakeMonitor monitor(dir.file("qmp.sock"));
        RunningSimulator sim(dir, {"--qmp-socket", monitor.path()}, [&monitor] { monitor.greet(); });
        std::optional<JtagClient> jtag;
        if (connected) {
            jtag.emplace(sim.port);
            ASSERT_EQ(jtag->read_word(RAM_BASE + 0x40), 0x1010u) << "served while the emulator runs";
        }
        monitor.hang_up();
        const auto status = sim.process.wait_for(5s);
        ASSERT_TRUE(status) << "still serving a frozen copy of the emulator's RAM";
        EXPECT_TRUE(status->exited && status->code == 1)
            << "exited " << status->exited << " code " << status->code << " signal " << status->signal;
        EXPECT_FALSE(std::filesystem::exists(sim.port_file));
        if (jtag) {
            EXPECT_THROW(jtag->read_word(RAM_BASE), std::runtime_error) << "the debugger's connection closed";
        }
    }
}

}  // namespace
}  // namespace kelvara::acquisition
