/*
 * Exchanges "$body#checksum" packets with a gdbstub over one socket. After attach() has connected,
 * requests are framed and sent, and received bytes collect in buffer_ until a whole packet can be
 * cut off and acknowledged. A time-out in next_packet() gives no packet, while a closed connection
 * throws.
 */
#include "target_sim/gdb_stub_link.h"

#include "target_sim/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kelvara::target_sim {

void GdbStubLink::attach() {
    fd_ = socket_path_.empty() ? connect_loopback(port_, "the gdbstub") : connect_unix(socket_path_, "the gdbstub");
    buffer_.clear();
    // The reply is read even though it is not used; left queued, it would be taken for the answer
    // to the next request.
    transact("?");
    // The stub answers single-register packets only to a client that has
    // read the target description (xPSR is then register 25).
    transact("qXfer:features:read:target.xml:0,ffb");
}

std::string GdbStubLink::transact(std::string_view body) {
    send_packet(body);
    // Nothing ties a reply to its request: the next packet counts as the answer, so earlier ones
    // must have been read.
    auto reply = next_packet(5000);
    if (!reply) throw std::runtime_error("the gdbstub did not answer " + std::string(body));
    return *reply;
}

void GdbStubLink::send_packet(std::string_view body) {
    // The checksum is the byte sum modulo 256: "vCont" adds up to 0x20a and goes out as
    // "$vCont#0a".
    unsigned sum = 0;
    for (const char c : body) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFFu);
    send_raw("$" + std::string(body) + tail);
}

// A bare byte 3, with no framing or checksum.
void GdbStubLink::interrupt() { send_raw("\x03"); }

std::optional<std::string> GdbStubLink::next_packet(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The buffer comes first, since one recv can bring several packets.
        if (auto packet = take_packet()) return packet;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        // Clamped at 0 because poll takes a negative timeout as waiting forever.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the gdbstub closed");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void GdbStubLink::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

void GdbStubLink::send_raw(std::string_view bytes) {
    if (!send_all(fd_, bytes)) throw std::runtime_error("the gdbstub closed");
}

std::optional<std::string> GdbStubLink::take_packet() {
    const auto start = buffer_.find('$');
    if (start == std::string::npos) {
        buffer_.clear();  // only acknowledgements
        return std::nullopt;
    }
    const auto hash = buffer_.find('#', start);
    // Both checksum digits must have arrived: in "+$OK#9a" the '#' is at 4, so 7 bytes are needed.
    // The body is then "OK" and all 7 bytes are erased.
    if (hash == std::string::npos || hash + 2 >= buffer_.size()) return std::nullopt;
    std::string body = buffer_.substr(start + 1, hash - start - 1);
    buffer_.erase(0, hash + 3);
    send_raw("+");
    return body;
}

// Lowest byte first: 0x12345678 gives "78563412".
std::string hex_le(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                  value >> 24);
    return text;
}

// Reads only the first 2 * bytes characters and ignores the rest. bytes must be at most 4, or the
// shift would exceed the 32-bit value.
std::optional<std::uint32_t> from_hex_le(std::string_view text, std::size_t bytes) {
    if (text.size() < 2 * bytes) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const int hi = nibble(text[2 * i]);
        const int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Byte i lands at bit 8 * i: "3412" gives 0x34, then adds 0x12 << 8, making 0x1234.
        value |= static_cast<std::uint32_t>(hi << 4 | lo) << (8 * i);
    }
    return value;
}

}  // namespace kelvara::target_sim
