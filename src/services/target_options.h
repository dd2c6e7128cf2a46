#pragma once
// The choices a caller hands the session's programming run.
#include "core/flash/flash_plan.h"

#include <string>

namespace kelvara::services {

struct FlashRequest {
    std::string target_type;  // empty: identify the device first
    bool verify = true;
    std::string erase_mode;  // empty (automatic), "sector" or "chip"
    bool reset_after = true;
    flash::StageProgress progress;  // fraction 0..1 and stage; may be empty
};

}  // namespace kelvara::services
