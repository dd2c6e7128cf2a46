#pragma once
// Errors every layer raises. Their texts are fit to be shown to the user as
// they are. Layers add their own kinds by deriving from these.
#include <stdexcept>
#include <string>

namespace kelvara {

// Base of every error the program raises on purpose.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value handed to an operation is unusable (wrong length, out of range,
// malformed text).
class ValueError : public Error {
public:
    using Error::Error;
};

}  // namespace kelvara

namespace kelvara {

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
