#include "support/live_target.h"
#include "support/test_paths.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace kelvara::testing {
namespace {

namespace fs = std::filesystem;

const fs::path QEMU = "/usr/bin/qemu-system-arm";
const fs::path OPENOCD = "/usr/bin/openocd";

}  // namespace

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
    gdbstub = gdbstub || core_registers;
    std::random_device rd;
    const auto tag = fmt::format("kelvara-live-{}-{:08x}", ::getpid(), rd());
    shm_ = fs::path("/dev/shm") / tag;
    port_file_ = fs::temp_directory_path() / (tag + ".port");
    const auto qmp = free_port();
    std::vector<std::string> argv{
        "qemu-system-arm", "-M", "mps2-an385", "-display", "none", "-serial", "none", "-monitor", "none",
        "-kernel", firmware.string(), "-object",
        fmt::format("memory-backend-file,id=ram,size=16M,mem-path={},share=on", shm_.string()), "-machine",
        "memory-backend=ram", "-qmp", fmt::format("tcp:127.0.0.1:{},server=on,wait=off", qmp)};
    if (gdbstub) {
        gdb_port_ = free_port();
        argv.insert(argv.end(), {"-gdb", fmt::format("tcp:127.0.0.1:{}", gdb_port_)});
    }
    qemu_ = ChildProcess::start(QEMU, argv);
    if (!wait_for_port(qmp, 10000)) throw std::runtime_error("QEMU did not open its QMP port");
    std::vector<std::string> simulator_argv{"kelvara_target_sim", "--ram", shm_.string(), "--port-file",
                                            port_file_.string(), "--qmp", std::to_string(qmp)};
    if (core_registers) simulator_argv.insert(simulator_argv.end(), {"--gdb", std::to_string(gdb_port_)});
    simulator_ = ChildProcess::start(debug_port_simulator(), simulator_argv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(port_file_)) {
        if (std::chrono::steady_clock::now() > deadline || !simulator_.running()) {
            throw std::runtime_error("the debug-port simulator did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream(port_file_) >> simulator_port_;
    if (!wait_for_port(simulator_port_, 5000)) throw std::runtime_error("the debug-port simulator does not listen");
    // The firmware has written its magic word once it runs.
    while (ram_word(LIVE_MAGIC) != LIVE_MAGIC_VALUE) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the firmware did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void LiveTarget::kill_simulator() {
    simulator_.kill();
    simulator_.wait_for(std::chrono::seconds(2));
}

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

std::string LiveTarget::target_lines() { return joined_lines(openocd_config_for(0).generic_target); }

DebugAdapter LiveTarget::debug_adapter(const std::string& id, const std::string& name) const {
    DebugAdapter a;
    a.id = id;
    a.name = name;
    a.adapter = AdapterScript::lines(adapter_lines_for(simulator_port_));
    a.target = AdapterScript::lines(target_lines());
    return a;
}

DebugAdapter LiveTarget::unreachable_adapter(const std::string& id, const std::string& name) {
    DebugAdapter a;
    a.id = id;
    a.name = name;
    a.adapter = AdapterScript::lines(adapter_lines_for(free_port()));
    a.target = AdapterScript::lines(target_lines());
    return a;
}

std::uint32_t LiveTarget::ram_word(std::uint32_t address) const {
    const auto b = ram_bytes(address, 4);
    if (b.size() != 4) return 0;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::vector<std::uint8_t> LiveTarget::ram_bytes(std::uint32_t address, std::size_t count) const {
    std::vector<std::uint8_t> bytes(count);
    std::ifstream in(shm_, std::ios::binary);
    in.seekg(address - 0x21000000u);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

void LiveTarget::set_ram_word(std::uint32_t address, std::uint32_t value) const {
    std::fstream out(shm_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(address - 0x21000000u);
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

}  // namespace kelvara::testing
