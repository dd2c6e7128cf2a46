#pragma once
// Turns a source id (see source_id.h) into a configured, not yet opened driver.

#include "acquisition/drivers/base.h"
#include "acquisition/drivers/source_id.h"

#include <memory>
#include <string_view>

namespace kelvara::acquisition::drivers {

// Throws ValueError "Unknown source_id: <id>" for an id it does not know.
std::unique_ptr<HwDriver> build_driver_and_parser(std::string_view source_id, const ipc::CmdConfigure& config);

}  // namespace kelvara::acquisition::drivers
