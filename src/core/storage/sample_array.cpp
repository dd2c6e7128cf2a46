/*
 * Translates sample element types to their names and back through one table indexed by the enum's
 * value.
 */
#include "core/storage/sample_array.h"

#include <array>

namespace kelvara::core {
namespace {
// Must keep SampleDtype's order, since both lookups convert directly between position and enum
// value.
constexpr std::array<std::string_view, 10> NAMES = {"int8",   "int16",  "int32",  "int64",   "uint8",
                                                    "uint16", "uint32", "uint64", "float32", "float64"};
}

std::string_view dtype_name(SampleDtype dtype) { return NAMES[static_cast<std::size_t>(dtype)]; }

std::optional<SampleDtype> dtype_from_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (NAMES[i] == name) return static_cast<SampleDtype>(i);
    return std::nullopt;
}

}  // namespace kelvara::core
