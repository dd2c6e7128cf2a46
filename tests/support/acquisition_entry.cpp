// Test binaries of the acquisition layer and above start the acquisition
// process the way the program does: this same binary with its argument.
#include "acquisition/child_entry.h"
#include "support/test_child.h"

namespace {
[[maybe_unused]] const bool registered = kelvara::testing::register_program_entry(
    {&kelvara::acquisition::is_child_invocation, &kelvara::acquisition::child_main, nullptr});
}  // namespace
