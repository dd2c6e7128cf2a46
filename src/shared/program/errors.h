#pragma once
// Errors every layer raises. Their texts are fit to be shown to the user as
// they are. Layers add their own kinds by deriving from these. An error raised
// in answer to another keeps that one as its cause (throw_with_cause), so a
// log line can show the whole chain (shared/program/error_chain.h); the user still
// sees the outer text alone.
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace kelvara {

// Base of every error the program raises on purpose.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // The failure this one was raised in answer to, or null.
    const std::exception_ptr& cause() const noexcept { return cause_; }
    void set_cause(std::exception_ptr cause) noexcept { cause_ = std::move(cause); }

private:
    std::exception_ptr cause_;
};

// Throws error with the exception being handled as its cause. Call it inside
// a catch block:
//   catch (const bip::interprocess_exception& e) {
//       throw_with_cause(QueueError(fmt::format("Cannot open queue {}: {}", name, e.what())));
//   }
template <typename E>
[[noreturn]] void throw_with_cause(E&& error) {
    using Raised = std::remove_cvref_t<E>;
    static_assert(std::is_base_of_v<Error, Raised>, "only the program's own errors carry a cause");
    Raised raised(std::forward<E>(error));
    raised.set_cause(std::current_exception());
    throw raised;
}

// A value handed to an operation is unusable (wrong length, out of range,
// malformed text).
class ValueError : public Error {
public:
    using Error::Error;
};

// Something asked for by key or name (a channel id, a symbol) is not there.
class LookupError : public Error {
public:
    using Error::Error;
};

// An operation was called in a state where it cannot run (a programming error
// of the caller, such as committing a load that never happened).
class StateError : public Error {
public:
    using Error::Error;
};

}  // namespace kelvara

namespace kelvara::ipc {

// A failure of the link between the processes: a queue, a shared-memory
// segment, a ring or the encoding of a record.
class IpcError : public Error {
public:
    using Error::Error;
};

}  // namespace kelvara::ipc
