// Test binaries of the core layer and above check captures in a child
// process the way the program does: this same binary with its argument.
#include "core/storage/capture_check.h"
#include "support/test_child.h"

namespace {
[[maybe_unused]] const bool registered = kelvara::testing::register_program_entry(
    {&kelvara::storage::is_capture_check_invocation, &kelvara::storage::capture_check_main,
     &kelvara::storage::enable_capture_check});
}  // namespace
