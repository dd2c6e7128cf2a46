#pragma once
// A small registry for the Variables dock's tests, built in its own unit so
// the dock's tests never see the registry's header.
#include <memory>
#include <string>

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui::testing {

// Acquired "rpm" (motor.speed.rpm), "dir" (motor.speed.dir, hidden), "third"
// (buf[3], alias "Third"), user-defined "mem" (address 0x40001000), the
// calculated "sum" named motor.speed.total computing rpm + dir, the
// calculated "broken" named "RPM [motor]" reading a missing input, and the
// constant "gain" named "Gain" (2.5).
std::shared_ptr<ChannelRegistry> sample_registry();
// Gives a channel an alias, as a rename would.
void set_alias(ChannelRegistry& registry, const std::string& id, const std::string& alias);

}  // namespace kelvara::ui::testing
