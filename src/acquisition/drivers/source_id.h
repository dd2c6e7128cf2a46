#pragma once
// What a source id names:
//
//   "emulator:sine", "emulator:swd", "emulator:stress"  the emulators (exact ids)
//   "swd:<unique id>"                                    a debug probe ("swd:" alone: any probe)
//
// A debug probe's unique id is its USB serial number, or the id of a
// user-defined debug adapter (shared/target/debug_adapter.h): "adapter-" and eight
// hexadecimal digits for one made in Preferences ("swd:adapter-1a2b3c4d"),
// the id its file gives for one from the command line
// ("swd:simulated-target").

#include <optional>
#include <string>
#include <string_view>

namespace kelvara::acquisition::drivers {

inline constexpr std::string_view PROBE_PREFIX = "swd:";

// True for an id that names a debug probe ("swd:" in lower case).
bool is_probe_source(std::string_view source_id);

// The probe a debug-probe source id names: the unique id after "swd:", or
// absent for "swd:" alone (any probe). Any other id names no probe and is a
// ValueError "<id> is not a debug probe" ("no source is not a debug probe"
// for an empty id), so it can never be taken for "any probe": a caller that
// also accepts other sources asks is_probe_source first.
std::optional<std::string> probe_unique_id(std::string_view source_id);

}  // namespace kelvara::acquisition::drivers
