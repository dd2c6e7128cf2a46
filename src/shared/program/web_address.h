#pragma once
// Which web addresses the program may ask for data or send data to: https
// with a host, or plain http to this machine (a loopback host: 127.0.0.1,
// localhost or [::1]), as a local test server serves. The same rule refuses
// such build settings when the build is configured.
#include <string>
#include <string_view>

namespace kelvara {

// Empty when the address may be used; otherwise why not, as a phrase that
// follows the address ("is not an https address", "names no host").
std::string web_address_problem(std::string_view url);

}  // namespace kelvara
