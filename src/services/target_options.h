#pragma once
// The choices a caller hands the session's target operations, typed by the
// probe layer's callbacks: what a programming run and a comparison take.
#include "acquisition/drivers/probe_target_ops.h"

#include <optional>
#include <string>

namespace kelvara::services {

// The options of a programming run.
struct ProbeFlashOptions {
    std::optional<std::string> target_override;  // absent: the probe's default target
    std::optional<std::string> erase_mode;       // absent: the programmer's choice
    bool reset_after = true;
    acquisition::drivers::ProgressCallback progress;  // fraction 0 to 1; may be empty
    acquisition::drivers::VerifyCallback verify;      // reads the image back; empty: no verification
};

// The options of a comparison: the callback is handed a byte reader over the
// running target and its flash ranges.
struct ProbeCompareOptions {
    std::optional<std::string> target_override;
    acquisition::drivers::InspectCallback inspect;
};

}  // namespace kelvara::services
