/*
 * Connects to the emulator, sends whole buffers and waits for input in one place where termination
 * and emulator loss are noticed. The signal handler only sets a flag; wait_readable tests it
 * before each wait and sleeps with a mask that admits those signals. The handlers have to be
 * installed before the first wait, because that step also fills in the mask.
 */
#include "target_sim/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvara::target_sim {
namespace {

// Written by the signal handler and read by normal code, hence this type and volatile.
volatile std::sig_atomic_t g_terminate = 0;
int g_watched = -1;
sigset_t g_waiting_mask;  // the mask ppoll waits with: termination requests let through

void on_termination(int) { g_terminate = 1; }

}  // namespace

int connect_loopback(int port, std::string_view what) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to " + std::string(what) + " on port " + std::to_string(port));
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int connect_unix(const std::string& path, std::string_view what) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        throw std::runtime_error("the socket path of " + std::string(what) + " is empty or too long: " + path);
    }
    // The length check left at least one byte over, and addr starts zeroed, so the path stays
    // terminated.
    path.copy(addr.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to " + std::string(what) + " at " + path);
    }
    return fd;
}

bool send_all(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process.
        const auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void install_termination_handlers() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, s);
    // Saves the previous mask too: taking the three signals out of it keeps whatever else was
    // blocked still blocked during ppoll.
    sigprocmask(SIG_BLOCK, &blocked, &g_waiting_mask);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&g_waiting_mask, s);
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

bool termination_requested() { return g_terminate != 0; }

void watch_for_hangup(int fd) { g_watched = fd; }

bool wait_readable(int fd) {
    for (;;) {
        if (g_terminate) return false;
        // Asking for POLLRDHUP without POLLIN keeps unread monitor data from waking the wait.
        pollfd p[2] = {{fd, POLLIN, 0}, {g_watched, POLLRDHUP, 0}};
        const int ready = ::ppoll(p, g_watched >= 0 ? 2 : 1, nullptr, &g_waiting_mask);
        // Tested before fd's own input, so a hang-up wins when both are ready. With nothing
        // watched, revents keeps its initial 0.
        if (ready > 0 && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) throw EmulatorGone();
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // let the read report the failure
    }
}

}  // namespace kelvara::target_sim
