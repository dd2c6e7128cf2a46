#pragma once
// Turns a source id into a configured, not yet opened driver.
//
//   "emulator:sine", "emulator:swd", "emulator:stress"  the emulators (exact ids)
//   "swd:<unique id>"                                    a debug probe ("swd:" alone: any probe)

#include "acquisition/drivers/base.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::acquisition::drivers {

inline constexpr std::string_view PROBE_PREFIX = "swd:";

// True for an id that names a debug probe ("swd:" in lower case).
bool is_probe_source(std::string_view source_id);
// The unique id after "swd:", absent for "swd:" alone (any probe).
std::optional<std::string> probe_unique_id(std::string_view source_id);

// Throws ValueError "Unknown source_id: <id>" for an id it does not know.
std::unique_ptr<HwDriver> build_driver_and_parser(std::string_view source_id, const ipc::CmdConfigure& config);

}  // namespace kelvara::acquisition::drivers
