/*
 * Starts an emulated board and a debug-port simulator as child processes and lets a test read or
 * write the board's RAM through the file that backs it. LiveTarget launches both itself, in a
 * fixed order: QEMU, then its QMP port, then the simulator, then the firmware's magic word.
 * ScriptedTarget hands that work to a shell script and learns the adapter and RAM file paths from
 * a file the shell writes. Both constructors return only once the magic word reads back, so a
 * constructed object has running firmware.
 */
#include "support/live_target.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/test_paths.h"

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

const fs::path QEMU = "/usr/bin/qemu-system-arm";
const fs::path OPENOCD = "/usr/bin/openocd";
const fs::path BASH = "/bin/bash";

// count bytes of the board's RAM from the emulator's shared file, in one read.
std::vector<std::uint8_t> shared_ram_bytes(const fs::path& file, std::uint32_t address, std::size_t count) {
    // The file starts at RAM address 0x21000000, so address 0x21000008 is read from offset 8. The
    // buffer is cut to what was really read: a missing file or an offset past its end gives an
    // empty vector, not zeros.
    std::vector<std::uint8_t> bytes(count);
    std::ifstream in(file, std::ios::binary);
    in.seekg(address - 0x21000000u);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

// The lowest byte comes first: 42 EE FF C0 gives 0xC0FFEE42. A short read gives 0, which lets the
// start-up loops poll before the RAM file can be read. The top byte is widened first because
// shifting it as an int could reach the sign bit.
std::uint32_t little_word(const std::vector<std::uint8_t>& b) {
    if (b.size() != 4) return 0;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The limit is 2000 characters, not a number of lines. A file that cannot be opened gives an empty
// string.
std::string first_lines(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.substr(0, 2000);
}

// Runs sim_start in the runtime folder, writes "started" (the adapter file
// and the shared-memory file, a line each) once it has, and stops the target
// when asked to end or when the process that started it has gone.
constexpr const char* SCRIPTED_START = R"sh(
lib=$1 simulator=$2 firmware=$3 dir=$4 packs=$5
source "$lib" || exit 1
trap 'sim_stop; exit 0' TERM INT HUP
sim_start "$simulator" "$firmware" "$dir" ${packs:+"$packs"} 2>"$dir/start.err" || exit 1
printf '%s
%s
' "$SIM_ADAPTER_FILE" "$SIM_SHM" >"$dir/started.tmp" && mv "$dir/started.tmp" "$dir/started"
parent=$PPID
while kill -0 "$parent" 2>/dev/null; do sleep 0.2 & wait $!; done
sim_stop
)sh";

}  // namespace

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning so that a child process can bind the number; nothing reserves
// it in between.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A successful probe is a real connection that the server sees open and close at once. With a
// timeout of 0 no attempt is made and the result is false.
bool wait_for_port(std::uint16_t port, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

fs::path LiveTarget::default_firmware() {
    return kelvara::testing::binary_dir() / "fixtures" / "firmware" / "live_target.elf";
}

// Checks stop at the first thing missing, so the text names one cause even when several apply.
std::optional<std::string> LiveTarget::unavailable_reason(const fs::path& firmware) {
    for (const auto& tool : {QEMU, OPENOCD}) {
        if (!fs::exists(tool)) return tool.string() + " is not installed";
    }
    if (!fs::exists(debug_port_simulator())) return debug_port_simulator().string() + " was not built";
    if (!fs::exists(firmware)) return firmware.string() + " was not built";
    if (!fs::is_directory("/dev/shm")) return "/dev/shm is missing";
    return std::nullopt;
}

LiveTarget::LiveTarget(const fs::path& firmware, bool gdbstub, bool core_registers) : firmware_(firmware) {
    // The simulator is given gdb_port_ for core registers, and that port is chosen only when the
    // gdbstub is on.
    gdbstub = gdbstub || core_registers;
    std::random_device rd;
    // The process id and a random number keep the files of test processes running side by side
    // apart.
    const auto tag = fmt::format("kelvara-live-{}-{:08x}", ::getpid(), rd());
    shm_ = fs::path("/dev/shm") / tag;
    port_file_ = fs::temp_directory_path() / (tag + ".port");
    const auto qmp = free_port();
    // share=on makes the guest's RAM writes visible in the file; with a private mapping ram_word()
    // would not see them. wait=off lets the board run without a QMP client having connected.
    std::vector<std::string> argv{
        "qemu-system-arm",
        "-M",
        "mps2-an385",
        "-display",
        "none",
        "-serial",
        "none",
        "-monitor",
        "none",
        "-kernel",
        firmware.string(),
        "-object",
        fmt::format("memory-backend-file,id=ram,size=16M,mem-path={},share=on", shm_.string()),
        "-machine",
        "memory-backend=ram",
        "-qmp",
        fmt::format("tcp:127.0.0.1:{},server=on,wait=off", qmp)};
    if (gdbstub) {
        gdb_port_ = free_port();
        argv.insert(argv.end(), {"-gdb", fmt::format("tcp:127.0.0.1:{}", gdb_port_)});
    }
    qemu_ = ChildProcess::start(QEMU, argv);
    // The simulator is handed this QMP port, so it is started only after the port accepts
    // connections.
    if (!wait_for_port(qmp, 10000)) throw std::runtime_error("QEMU did not open its QMP port");
    std::vector<std::string> simulator_argv{"kelvara_target_sim", "--ram", shm_.string(),      "--port-file",
                                            port_file_.string(),  "--qmp", std::to_string(qmp)};
    if (core_registers) simulator_argv.insert(simulator_argv.end(), {"--gdb", std::to_string(gdb_port_)});
    simulator_ = ChildProcess::start(debug_port_simulator(), simulator_argv);
    // This one deadline covers both the wait for the port file and the later wait for the magic
    // word; the second gets only what is left of the ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(port_file_)) {
        // Checking the process as well reports a simulator that exits early at once, without
        // sitting out the deadline.
        if (std::chrono::steady_clock::now() > deadline || !simulator_.running()) {
            throw std::runtime_error("the debug-port simulator did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The simulator is given no port to listen on; it reports the one it uses through this file.
    std::ifstream(port_file_) >> simulator_port_;
    if (!wait_for_port(simulator_port_, 5000)) throw std::runtime_error("the debug-port simulator does not listen");
    // The firmware has written its magic word once it runs.
    while (ram_word(LIVE_MAGIC) != LIVE_MAGIC_VALUE) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the firmware did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The wait lasts at most two seconds. simulator_port_ keeps its value, so openocd_config() still
// names the port the simulator had.
void LiveTarget::kill_simulator() {
    simulator_.kill();
    simulator_.wait_for(std::chrono::seconds(2));
}

// Both processes are told to end before either is waited for, so they shut down side by side. The
// files go last, and the error_code overloads keep a failed removal from throwing out of the
// destructor.
LiveTarget::~LiveTarget() {
    simulator_.kill();
    qemu_.kill();
    simulator_.wait_for(std::chrono::seconds(2));
    qemu_.wait_for(std::chrono::seconds(2));
    std::error_code ec;
    fs::remove(shm_, ec);
    fs::remove(port_file_, ec);
}

acquisition::probe::OpenOcdConfig LiveTarget::openocd_config_for(std::uint16_t simulator_port) {
    acquisition::probe::OpenOcdConfig c;
    c.adapter = {"adapter driver remote_bitbang", "remote_bitbang host 127.0.0.1",
                 fmt::format("remote_bitbang port {}", simulator_port), "transport select jtag"};
    // The order matters: the first command creates the tap sim.cpu, the second builds sim.dap on
    // that tap, and the third attaches the target to sim.dap.
    c.generic_target = {"jtag newtap sim cpu -irlen 4 -expected-id 0x4ba00477",
                        "dap create sim.dap -chain-position sim.cpu", "target create sim.cpu cortex_m -dap sim.dap"};
    return c;
}

namespace {
std::string joined_lines(const std::vector<acquisition::probe::OpenOcdStep>& steps) {
    std::string out;
    for (const auto& step : steps) out += step.text + "\n";
    return out;
}
}  // namespace

std::string LiveTarget::adapter_lines_for(std::uint16_t simulator_port) {
    return joined_lines(openocd_config_for(simulator_port).adapter);
}

// The port appears only in the adapter commands, so 0 does not affect these lines.
std::string LiveTarget::target_lines() { return joined_lines(openocd_config_for(0).generic_target); }

DebugAdapter LiveTarget::debug_adapter(const std::string& id, const std::string& name) const {
    DebugAdapter a;
    a.id = id;
    a.name = name;
    a.adapter = AdapterScript::lines(adapter_lines_for(simulator_port_));
    a.target = AdapterScript::lines(target_lines());
    return a;
}

// free_port() has closed its socket by the time it returns, so the adapter points at a port with
// no listener.
DebugAdapter LiveTarget::unreachable_adapter(const std::string& id, const std::string& name) {
    DebugAdapter a;
    a.id = id;
    a.name = name;
    a.adapter = AdapterScript::lines(adapter_lines_for(free_port()));
    a.target = AdapterScript::lines(target_lines());
    return a;
}

// A result of 0 can mean a stored zero or a failed read; use ram_bytes() and check the size to
// tell them apart.
std::uint32_t LiveTarget::ram_word(std::uint32_t address) const { return little_word(ram_bytes(address, 4)); }

std::vector<std::uint8_t> LiveTarget::ram_bytes(std::uint32_t address, std::size_t count) const {
    return shared_ram_bytes(shm_, address, count);
}

void LiveTarget::set_ram_word(std::uint32_t address, std::uint32_t value) const {
    // Opening for both reading and writing keeps the existing contents; output mode alone would
    // truncate the file that holds the board's RAM. It also does not create a missing file, so the
    // write then has no effect.
    std::fstream out(shm_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(address - 0x21000000u);
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

std::optional<std::string> ScriptedTarget::unavailable_reason(const fs::path& firmware) {
    if (const auto reason = LiveTarget::unavailable_reason(firmware)) return reason;
    if (!fs::exists(BASH)) return BASH.string() + " is not installed";
    if (!fs::exists(source_dir() / "scripts" / "simulated-target.sh")) return "scripts/simulated-target.sh is missing";
    return std::nullopt;
}

ScriptedTarget::ScriptedTarget(const fs::path& firmware, const fs::path& device_packs) {
    std::string pattern = (fs::temp_directory_path() / "kelvara-scripted.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a runtime folder");
    runtime_ = pattern;
    // The "bash" after the script text becomes $0, which makes the library path $1. Without device
    // packs $5 is empty, and the script then leaves that argument out of sim_start.
    shell_ = ChildProcess::start(
        BASH, {"bash", "-c", SCRIPTED_START, "bash", (source_dir() / "scripts" / "simulated-target.sh").string(),
               debug_port_simulator().string(), firmware.string(), runtime_.string(), device_packs.string()});
    const fs::path started = runtime_ / "started";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(started)) {
        if (!shell_.running() || std::chrono::steady_clock::now() > deadline) {
            // The error text must be read before stop(), which deletes the folder holding it.
            // stop() is called here because a constructor that throws does not run the destructor.
            const std::string why = first_lines(runtime_ / "start.err");
            stop();
            throw std::runtime_error("the simulated target did not start: " + why);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The shell renames this file into place when it is fully written, so once it exists both
    // lines can be read.
    std::ifstream in(started);
    std::string adapter, shm;
    std::getline(in, adapter);
    std::getline(in, shm);
    adapter_file_ = adapter;
    shm_ = shm;
    // This wait shares the 30 seconds already running since the shell was started.
    while (ram_word(LIVE_MAGIC) != LIVE_MAGIC_VALUE) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("the firmware did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ScriptedTarget::~ScriptedTarget() { stop(); }

// SIGTERM is used first because the shell can trap it and run its clean-up; a forced kill would
// skip that, so it comes only after 15 seconds.
void ScriptedTarget::stop() {
    // The shell's sim_stop ends both processes and removes the shared-memory file.
    if (shell_.running()) {
        ::kill(shell_.pid(), SIGTERM);
        if (!shell_.wait_for(std::chrono::seconds(15))) shell_.kill();
    }
    std::error_code ec;
    // The folder goes after the shell has been dealt with, since the shell works in it. Clearing
    // the path makes a repeated call skip the removal.
    if (!runtime_.empty()) fs::remove_all(runtime_, ec);
    runtime_.clear();
}

// The file is parsed again on each call, so it must still exist then.
DebugAdapter ScriptedTarget::adapter() const { return read_debug_adapter_file(adapter_file_); }

std::vector<std::uint8_t> ScriptedTarget::ram_bytes(std::uint32_t address, std::size_t count) const {
    return shared_ram_bytes(shm_, address, count);
}

std::uint32_t ScriptedTarget::ram_word(std::uint32_t address) const { return little_word(ram_bytes(address, 4)); }

}  // namespace kelvara::testing
