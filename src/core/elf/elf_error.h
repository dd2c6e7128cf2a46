#pragma once
// Errors of the ELF and DWARF reading code. The text is fit for the user.
#include "shared/program/errors.h"

#include <string>

namespace kelvara::elf {

// The file cannot be used at all: not a regular file, unreadable, not ELF,
// no debug information, or debug information too broken to go on.
class ElfError : public Error {
public:
    using Error::Error;
};

// The debug information describes a type that cannot be resolved (a loop
// among types, a base type without a size). Stops a whole parse.
class DwarfTypeError : public ElfError {
public:
    using ElfError::ElfError;
};

}  // namespace kelvara::elf
