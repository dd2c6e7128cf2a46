#pragma once
// The numeric element types a sample series can have, named like the
// storage types of captures, and a series of any of them.

#include "shared/threading/shared_array.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace kelvara::core {

enum class SampleDtype { Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Float32, Float64 };

// "int8" ... "uint64", "float32", "float64".
std::string_view dtype_name(SampleDtype dtype);
std::optional<SampleDtype> dtype_from_name(std::string_view name);

using SampleArray = std::variant<SharedArray<std::int8_t>, SharedArray<std::int16_t>, SharedArray<std::int32_t>,
                                 SharedArray<std::int64_t>, SharedArray<std::uint8_t>, SharedArray<std::uint16_t>,
                                 SharedArray<std::uint32_t>, SharedArray<std::uint64_t>, SharedArray<float>,
                                 SharedArray<double>>;

// The variant's alternatives follow the enum's order.
inline SampleDtype dtype_of(const SampleArray& array) { return static_cast<SampleDtype>(array.index()); }

}  // namespace kelvara::core
