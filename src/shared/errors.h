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
