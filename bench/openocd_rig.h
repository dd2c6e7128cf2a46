#pragma once
// What the benchmarks of the emulated target share: the emulated-target rig
// borrowed from the tests (QEMU, the simulated debug port, OpenOCD), a probe
// driver reading given addresses through an OpenOCD backend, and the least a
// program can do to send the same block reads to the same OpenOCD.
//
// The build defines KELVARA_BENCH_DIR and KELVARA_DEBUG_PORT_SIM for every
// benchmark that includes this header.
#include "support/live_target.cpp"
#include "support/test_paths.h"

#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/openocd_backend.h"
#include "acquisition/probe/openocd_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The rig finds its scripts through these; a benchmark has no test build
// tree of its own.
namespace kelvara::testing {
const std::filesystem::path& source_dir() {
    static const std::filesystem::path dir = std::filesystem::path(KELVARA_BENCH_DIR) / "..";
    return dir;
}
const std::filesystem::path& binary_dir() {
    static const std::filesystem::path dir("/nonexistent");
    return dir;
}
const std::filesystem::path& fixtures_dir() {
    static const std::filesystem::path dir = source_dir() / "tests" / "fixtures";
    return dir;
}
const std::filesystem::path& debug_port_simulator() {
    static const std::filesystem::path program(KELVARA_DEBUG_PORT_SIM);
    return program;
}
}  // namespace kelvara::testing

namespace kelvara::bench {

// A driver reading the given addresses (one word each) through the first
// probe of `backend`, connected through its own OpenOCD.
struct OpenDriver {
    acquisition::drivers::SWDProbeDriver driver;

    OpenDriver(acquisition::drivers::BackendPtr backend, const std::vector<std::uint32_t>& addresses)
        : driver(options(std::move(backend))) {
        ipc::CmdConfigure c;
        c.throttle = false;
        ipc::CoreConfig core;
        core.addresses = addresses;
        c.cores = {core};
        driver.configure(c);
        driver.open();
    }
    ~OpenDriver() { driver.close(); }
    OpenDriver(const OpenDriver&) = delete;
    OpenDriver& operator=(const OpenDriver&) = delete;

    static acquisition::drivers::SWDProbeDriver::Options options(acquisition::drivers::BackendPtr backend) {
        acquisition::drivers::SWDProbeDriver::Options o;
        o.backend = std::move(backend);
        o.blocking = false;
        return o;
    }
    acquisition::probe::OpenOcdSession& session() const {
        return dynamic_cast<acquisition::probe::OpenOcdSession&>(*driver.session());
    }
};

// A second connection to OpenOCD's command port that sends a request as
// fixed bytes and takes the reply up to its terminator, unparsed.
class BareTclClient {
public:
    explicit BareTclClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot connect to OpenOCD's command port");
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~BareTclClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    BareTclClient(const BareTclClient&) = delete;
    BareTclClient& operator=(const BareTclClient&) = delete;

    // False when the connection broke.
    bool round_trip(std::string_view request) {
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return false;
        }
        for (;;) {
            const auto n = ::recv(fd_, reply_, sizeof reply_, 0);
            if (n <= 0) return false;
            if (reply_[n - 1] == '\x1a') return true;
        }
    }

private:
    int fd_ = -1;
    char reply_[65536];
};

// The command port the session gave OpenOCD ("-c" "tcl_port N" on its command line).
inline std::optional<std::uint16_t> command_port(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find('\0', begin), text.size());
        const std::string_view arg(text.data() + begin, end - begin);
        if (arg.starts_with("tcl_port ")) return static_cast<std::uint16_t>(std::stoi(std::string(arg.substr(9))));
        begin = end + 1;
    }
    return std::nullopt;
}

// The bytes the driver sends for its blocks, as a bare client sends them.
inline std::string bare_request(OpenDriver& open) {
    std::vector<acquisition::probe::BlockRequest> blocks;
    for (const auto& b : open.driver.blocks().at(0)) blocks.push_back({b.start, b.word_count});
    std::istringstream targets(open.session().command("target names"));
    std::string target;
    targets >> target;
    return acquisition::probe::wrap_in_catch(acquisition::probe::read_blocks_script(target, blocks)) + '\x1a';
}

}  // namespace kelvara::bench
