#pragma once
// Loopback sockets of the simulated target: connecting to the emulator's
// monitor ports, sending whole buffers, and waiting for input in a way that
// a termination request interrupts.
#include <csignal>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvara::target_sim {

// A connected TCP socket to 127.0.0.1:port with Nagle off; throws
// std::runtime_error naming `what` when nothing answers there.
int connect_loopback(int port, std::string_view what);
// A connected socket to the Unix-domain socket at path; throws the same way.
int connect_unix(const std::string& path, std::string_view what);

// Sends every byte; false when the peer has gone.
bool send_all(int fd, std::string_view data);

// Termination requests (SIGTERM, SIGINT, SIGHUP): blocked everywhere except
// while wait_readable waits, so a request arriving at any moment ends the
// next wait instead of being lost between a check and a blocking call.
void install_termination_handlers();
bool termination_requested();

// The emulator went away (its monitor connection closed): what the
// simulator serves would be a frozen copy of its memory, so it ends.
struct EmulatorGone : std::runtime_error {
    EmulatorGone() : std::runtime_error("the emulator has gone (its monitor connection closed)") {}
};

// A connection whose hang-up ends every later wait with EmulatorGone (-1:
// none). Input pending on it does not end a wait.
void watch_for_hangup(int fd);

// Waits until fd has input (or its peer closed). False when a termination
// request arrived first; throws EmulatorGone when the watched connection
// hung up.
bool wait_readable(int fd);

}  // namespace kelvara::target_sim
