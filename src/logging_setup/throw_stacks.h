#pragma once
// The stack of an error as it was when the error was thrown. Every throw in
// the process records its call stack (addresses only; names are looked up
// only when asked for), so a report made where the error is finally caught
// still shows where it came from. Each thread keeps its last few throws.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::logging_setup {

struct StackFrame {
    std::string file;  // source path; empty when unknown
    std::int64_t line = 0;
    std::string function;
};

// The frames where `error` was thrown, outermost call first, or absent when
// it was not thrown on this thread recently (or was made without a throw).
std::optional<std::vector<StackFrame>> stack_at_throw(const std::exception_ptr& error);

// The frames of the calling point, outermost first (skipping `skip` innermost).
std::vector<StackFrame> current_stack(std::size_t skip = 0);

// The error's type name without namespaces or template arguments
// ("std::runtime_error" gives "runtime_error").
std::string unqualified_type_name(const std::exception_ptr& error);

}  // namespace kelvara::logging_setup
