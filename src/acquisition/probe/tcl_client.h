#pragma once
// A client of OpenOCD's TCL RPC port: each command and each reply ends with
// the byte 0x1a. Every command is wrapped in a catch so that a failure comes
// back marked as one (OpenOCD itself sends an error as plain text).

#include "acquisition/probe/probe_backend.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara::acquisition::probe {

class TclClient {
public:
    TclClient() = default;
    TclClient(const TclClient&) = delete;
    TclClient& operator=(const TclClient&) = delete;
    ~TclClient();

    // Connects to 127.0.0.1:port; false when nothing listens there.
    bool connect(std::uint16_t port);
    bool connected() const { return fd_ >= 0; }
    void disconnect();

    // Runs a TCL script; returns its result. Throws ProbeError: Transfer with
    // the error text when the script failed, Gone when the connection broke,
    // Timeout when no reply came within the time limit.
    std::string run(std::string_view script) { return std::string(run_in_place(script)); }
    // As run, with the result left in the client: valid until its next
    // command. Once the buffers have grown, a command allocates nothing.
    std::string_view run_in_place(std::string_view script);
    // Sends the script as it is and returns the raw reply.
    std::string run_raw(std::string_view script);

    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    // Sends request_ with its terminator; the reply goes to reply_.
    std::string_view exchange();

    int fd_ = -1;
    std::chrono::milliseconds timeout_{3000};
    std::string buffer_;   // received, not yet taken
    std::string request_;  // the command being sent
    std::string reply_;    // the last reply
};

// The script that marks the result of command as "OK <result>" or "ERR <text>".
std::string wrap_in_catch(std::string_view command);

}  // namespace kelvara::acquisition::probe
