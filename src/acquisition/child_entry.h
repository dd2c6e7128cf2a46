#pragma once
// Entry of the acquisition process. The acquisition process is this same
// executable started again with CHILD_ARGUMENT as its first argument; main()
// checks for it before anything else is built.

#include <string_view>

namespace kelvara::acquisition {

inline constexpr std::string_view CHILD_ARGUMENT = "--kelvara-acquisition-child";

// True when argv asks for the acquisition process.
bool is_child_invocation(int argc, char** argv);

// Runs the acquisition process; returns its exit status.
int child_main(int argc, char** argv);

}  // namespace kelvara::acquisition
