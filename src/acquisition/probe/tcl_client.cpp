/*
 * Sends scripts to OpenOCD over one loopback TCP socket and waits for each answer in turn. A call
 * fills request_, and exchange() sends it, collects bytes in buffer_ up to the terminator and
 * moves the answer to reply_. Callers that want script failures as exceptions go through the catch
 * wrapper, whose OK or ERR prefix decides between returning and throwing. A broken connection, a
 * time-out or an oversized reply closes the socket, so connect() must succeed again before the
 * next command.
 */
#include "acquisition/probe/tcl_client.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvara::acquisition::probe {
namespace {
constexpr char TERMINATOR = '\x1a';
constexpr std::size_t MAX_REPLY = 16 * 1024 * 1024;
// A command wrapped so that its result comes back as "OK <result>" or "ERR <text>".
constexpr std::string_view CATCH_BEGIN = "if {[catch {";
constexpr std::string_view CATCH_END = "} kv__r]} {return \"ERR $kv__r\"} else {return \"OK $kv__r\"}";
}  // namespace

std::string wrap_in_catch(std::string_view command) {
    std::string out;
    out.reserve(CATCH_BEGIN.size() + command.size() + CATCH_END.size());
    out.append(CATCH_BEGIN).append(command).append(CATCH_END);
    return out;
}

TclClient::~TclClient() { disconnect(); }

bool TclClient::connect(std::uint16_t port) {
    disconnect();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    // Sends small commands at once instead of letting Nagle's algorithm hold them back for an
    // acknowledgement.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    buffer_.clear();
    return true;
}

void TclClient::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

std::string TclClient::run_raw(std::string_view script) {
    request_.assign(script);
    return std::string(exchange());
}

// The returned view points into reply_, so the next exchange overwrites it.
std::string_view TclClient::exchange() {
    if (fd_ < 0) throw ProbeError(ProbeErrorKind::Gone, "OpenOCD is not connected");
    request_.push_back(TERMINATOR);
    std::size_t sent = 0;
    while (sent < request_.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the process. A short send is continued from the sent offset.
        const auto n = ::send(fd_, request_.data() + sent, request_.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            disconnect();
            throw ProbeError(ProbeErrorKind::Gone, "OpenOCD closed its command connection");
        }
        sent += static_cast<std::size_t>(n);
    }
    // One deadline covers the whole reply, so a peer that trickles bytes cannot extend the wait
    // chunk by chunk.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        // The buffer is searched before polling, because an earlier recv may already have brought
        // in a complete reply.
        const auto end = buffer_.find(TERMINATOR);
        if (end != std::string::npos) {
            reply_.assign(buffer_, 0, end);
            buffer_.erase(0, end + 1);
            return reply_;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The reply may still come later and would be taken for the next
            // one: this connection is no longer usable.
            disconnect();
            throw ProbeError(ProbeErrorKind::Timeout,
                             fmt::format("OpenOCD did not answer within {} ms", timeout_.count()));
        }
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll that timed out goes round again, and the deadline check above then throws.
        if (ready <= 0) continue;
        char chunk[65536];
        const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            disconnect();
            throw ProbeError(ProbeErrorKind::Gone, "OpenOCD closed its command connection");
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        if (buffer_.size() > MAX_REPLY) {
            disconnect();
            throw ProbeError(ProbeErrorKind::Transfer, "OpenOCD sent an oversized reply");
        }
    }
}

std::string_view TclClient::run_in_place(std::string_view script) {
    request_.assign(CATCH_BEGIN).append(script).append(CATCH_END);
    const std::string_view reply = exchange();
    // Skips the three characters of "OK ": "OK 42" gives "42", while a script without a result
    // leaves nothing after the prefix and gives an empty view.
    if (reply.starts_with("OK")) return reply.size() > 3 ? reply.substr(3) : std::string_view();
    if (reply.starts_with("ERR")) {
        std::string text(reply.size() > 4 ? reply.substr(4) : std::string_view("command failed"));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        throw ProbeError(ProbeErrorKind::Transfer, text.empty() ? std::string("command failed") : text);
    }
    throw ProbeError(ProbeErrorKind::Transfer, fmt::format("unexpected reply from OpenOCD: {}", reply.substr(0, 200)));
}

}  // namespace kelvara::acquisition::probe
