#pragma once
// A failure and the failures it was raised in answer to, for log lines. An
// error's cause is its Error::cause() or, for an exception thrown with
// std::throw_with_nested, the nested one.
//
//   describe_error_chain(e)   "Cannot open queue q: No such file or directory"
//   error_chain(e)            [{"kelvara::ipc::QueueError", "Cannot open queue q: ..."},
//                              {"boost::interprocess::interprocess_exception", "No such file or directory"}]
//
// What the user is shown stays the outer text alone (what()).
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace kelvara {

// Deepest chain followed; a longer one (or a cause that loops back) is cut.
inline constexpr std::size_t MAX_ERROR_CHAIN = 16;

struct ErrorLevel {
    std::string kind;  // the type's full name ("kelvara::storage::CaptureError")
    std::string text;  // what(); empty for an exception that is not a std::exception
};

// The failure first, then each cause in turn.
std::vector<ErrorLevel> error_chain(const std::exception& error);
std::vector<ErrorLevel> error_chain(const std::exception_ptr& error);

// The texts of the chain joined by ": ". A cause whose text the line already
// holds (an outer text that quotes its cause) adds nothing; a level without
// text shows its kind.
std::string describe_error_chain(const std::exception& error);
std::string describe_error_chain(const std::exception_ptr& error);

// The unqualified type name of an exception ("TargetFlashError"), or the
// finer kind a KindNamed failure names for itself.
std::string exception_kind_name(const std::exception& e);

}  // namespace kelvara
