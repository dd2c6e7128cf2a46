#pragma once
// The failure kinds of target programming, comparison and device-pack
// installation, each with a one-line problem, the evidence and a hint, and
// the translation of any other failure of the debug layer into one of them.
#include "shared/program/error_chain.h"
#include "shared/program/errors.h"

#include <string>
#include <vector>

namespace kelvara {

// A programming or comparison failure; its message is the problem line.
class FlashError : public Error {
public:
    FlashError(std::string problem, std::string detail = {}, std::string hint = {}, std::string missing_device = {},
               std::vector<std::string> pack_patterns = {});

    std::string problem;  // never empty
    std::string detail;
    std::string hint;
    // Only for a missing device target: the device lacking a flash algorithm
    // and the part-number patterns of the packs that would supply it.
    std::string missing_device;
    std::vector<std::string> pack_patterns;
};

// A device-pack installation failure, in the shape of FlashError.
class PackError : public Error {
public:
    PackError(std::string problem, std::string detail = {}, std::string hint = {});

    std::string problem;
    std::string detail;
    std::string hint;
};

// The unqualified type name (exception_kind_name), ": " and the text ("ValueError: bad value").
std::string exception_repr(const std::exception& e);
// The text, or the type name when the text is empty.
std::string exception_text_or_kind(const std::exception& e);

// The part-number patterns of the packs that cover a target type (lower
// case, e.g. "stm32f405rg" gives "STM32F405RG*"); none for an empty type.
std::vector<std::string> pack_patterns_for(const std::string& target_type);

// Turns any failure into a FlashError: a FlashError unchanged, a missing
// device target with the pack offer, a known failure of the debug layer by
// its problem and hint, else "{operation} ({target_type}) failed".
FlashError describe_failure(const std::exception& e, const std::string& target_type = {},
                            const std::string& operation = "Programming the target");

}  // namespace kelvara
