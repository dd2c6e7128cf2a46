#pragma once
// The emulator's gdbstub, one remote-protocol client. Every packet from the
// stub is acknowledged; while the guest runs only the interrupt byte is sent
// (the stub loses other bytes that arrive then).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara::target_sim {

class GdbStubLink {
public:
    // The stub on a loopback port, or on a Unix-domain socket when a path is
    // given (better where other users share the machine: the stub controls
    // the emulator); port 0 and no path: no gdbstub.
    explicit GdbStubLink(int port, std::string socket_path = {}) : port_(port), socket_path_(std::move(socket_path)) {}
    ~GdbStubLink() { close(); }
    GdbStubLink(const GdbStubLink&) = delete;
    GdbStubLink& operator=(const GdbStubLink&) = delete;

    bool enabled() const { return port_ != 0 || !socket_path_.empty(); }
    bool attached() const { return fd_ >= 0; }

    // Connects (the stub pauses the guest) and asks for the stop state.
    void attach();

    // Sends a packet and gives the stub's reply packet.
    std::string transact(std::string_view body);

    // Sends a packet that has no reply while the guest runs ("c").
    void send_packet(std::string_view body);

    void interrupt();

    // The next packet within timeout_ms (0: only what has arrived), acknowledged.
    std::optional<std::string> next_packet(int timeout_ms);

    void close();

private:
    void send_raw(std::string_view bytes);
    // A whole packet from the buffer (acknowledgements skipped), or none yet.
    std::optional<std::string> take_packet();

    int port_ = 0;
    std::string socket_path_;
    int fd_ = -1;
    std::string buffer_;
};

// A 32-bit value as the stub's little-endian hex bytes.
std::string hex_le(std::uint32_t value);
// A little-endian value of `bytes` bytes from the hex bytes of a register or
// memory reply, or none when the text is too short or not hex.
std::optional<std::uint32_t> from_hex_le(std::string_view text, std::size_t bytes);

}  // namespace kelvara::target_sim
