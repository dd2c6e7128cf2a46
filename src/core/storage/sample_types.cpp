/*
 * Connects sample element types with HDF5 types and combines series of different types. The type
 * mappings are plain switches, while the array functions visit the SampleArray variant to reach
 * the concrete element type. concat_samples() first folds common_dtype() over its parts and then
 * converts each value to the result. The variant's alternatives and SampleDtype share one order,
 * and the conversions between index and enum depend on it.
 */
#include "core/storage/sample_types.h"

#include "shared/threading/shared_array.h"

#include <type_traits>

namespace kelvara::storage {
namespace {

// What common_dtype() needs to know of a type; size is in bytes.
struct Traits {
    size_t size;
    bool is_signed;
    bool is_float;
};

Traits traits(SampleDtype d) {
    switch (d) {
        case SampleDtype::Int8: return {1, true, false};
        case SampleDtype::Int16: return {2, true, false};
        case SampleDtype::Int32: return {4, true, false};
        case SampleDtype::Int64: return {8, true, false};
        case SampleDtype::UInt8: return {1, false, false};
        case SampleDtype::UInt16: return {2, false, false};
        case SampleDtype::UInt32: return {4, false, false};
        case SampleDtype::UInt64: return {8, false, false};
        case SampleDtype::Float32: return {4, true, true};
        case SampleDtype::Float64: return {8, true, true};
    }
    return {8, true, true};
}

SampleDtype integer_dtype(size_t size, bool is_signed) {
    switch (size) {
        case 1: return is_signed ? SampleDtype::Int8 : SampleDtype::UInt8;
        case 2: return is_signed ? SampleDtype::Int16 : SampleDtype::UInt16;
        case 4: return is_signed ? SampleDtype::Int32 : SampleDtype::UInt32;
        default: return is_signed ? SampleDtype::Int64 : SampleDtype::UInt64;
    }
}

// Turns a run-time index into a compile-time alternative by trying I = 0, 1, 2 and so on. The last
// alternative is taken without a comparison, which ends the recursion.
template <size_t I = 0>
SampleArray empty_of_index(size_t index) {
    if constexpr (I + 1 < std::variant_size_v<SampleArray>) {
        if (index != I) return empty_of_index<I + 1>(index);
    }
    using Array = std::variant_alternative_t<I, SampleArray>;
    using T = typename Array::element_type::value_type;
    // Holds a real array of length zero, not a null pointer.
    return SampleArray(std::in_place_index<I>, make_shared_array(std::vector<T>{}));
}

}  // namespace

hid_t hdf5_file_type(SampleDtype dtype) {
    switch (dtype) {
        case SampleDtype::UInt8: return H5T_STD_U8LE;
        case SampleDtype::UInt16: return H5T_STD_U16LE;
        case SampleDtype::UInt32: return H5T_STD_U32LE;
        case SampleDtype::UInt64: return H5T_STD_U64LE;
        case SampleDtype::Int8: return H5T_STD_I8LE;
        case SampleDtype::Int16: return H5T_STD_I16LE;
        case SampleDtype::Int32: return H5T_STD_I32LE;
        case SampleDtype::Int64: return H5T_STD_I64LE;
        case SampleDtype::Float32: return H5T_IEEE_F32LE;
        case SampleDtype::Float64: return H5T_IEEE_F64LE;
    }
    return H5T_IEEE_F32LE;
}

hid_t hdf5_memory_type(SampleDtype dtype) {
    switch (dtype) {
        case SampleDtype::UInt8: return H5T_NATIVE_UINT8;
        case SampleDtype::UInt16: return H5T_NATIVE_UINT16;
        case SampleDtype::UInt32: return H5T_NATIVE_UINT32;
        case SampleDtype::UInt64: return H5T_NATIVE_UINT64;
        case SampleDtype::Int8: return H5T_NATIVE_INT8;
        case SampleDtype::Int16: return H5T_NATIVE_INT16;
        case SampleDtype::Int32: return H5T_NATIVE_INT32;
        case SampleDtype::Int64: return H5T_NATIVE_INT64;
        case SampleDtype::Float32: return H5T_NATIVE_FLOAT;
        case SampleDtype::Float64: return H5T_NATIVE_DOUBLE;
    }
    return H5T_NATIVE_FLOAT;
}

// The result need not have the stored width: a 3-byte integer or a 2-byte float gives Float64. The
// byte order of the stored type plays no part.
std::optional<SampleDtype> dtype_of_hdf5(hid_t type) {
    const H5T_class_t cls = H5Tget_class(type);
    const size_t size = H5Tget_size(type);
    if (cls == H5T_INTEGER) {
        if (size != 1 && size != 2 && size != 4 && size != 8) return SampleDtype::Float64;
        return integer_dtype(size, H5Tget_sign(type) == H5T_SGN_2);
    }
    if (cls == H5T_FLOAT) return size == 4 ? SampleDtype::Float32 : SampleDtype::Float64;
    return std::nullopt;
}

SampleArray empty_samples(SampleDtype dtype) { return empty_of_index(static_cast<size_t>(dtype)); }

size_t samples_size(const SampleArray& values) {
    // A null array counts as empty.
    return std::visit([](const auto& a) -> size_t { return a ? a->size() : 0; }, values);
}

// Equal types are returned at once; the rest is decided by kind, then by size and sign.
SampleDtype common_dtype(SampleDtype a, SampleDtype b) {
    if (a == b) return a;
    const Traits x = traits(a);
    const Traits y = traits(b);
    if (x.is_float && y.is_float) return x.size >= y.size ? a : b;
    if (x.is_float || y.is_float) {
        const Traits f = x.is_float ? x : y;
        // One side is a float and the other an integer: int16 with float32 stays float32, while
        // int32 with float32 gives float64.
        const Traits i = x.is_float ? y : x;
        // float32 holds integers of up to 16 bits exactly; wider ones need float64.
        return f.size == 4 && i.size <= 2 ? SampleDtype::Float32 : SampleDtype::Float64;
    }
    if (x.is_signed == y.is_signed) return x.size >= y.size ? a : b;
    const Traits u = x.is_signed ? y : x;
    const Traits s = x.is_signed ? x : y;
    // A signed type that is wider than the unsigned one already covers its range: uint8 with int32
    // gives int32.
    if (s.size > u.size) return integer_dtype(s.size, true);
    // Otherwise the next signed size is needed: uint16 with int16 gives int32, and uint32 with
    // int8 gives int64. For uint64 there is no wider integer, so it falls through to float64.
    if (u.size < 8) return integer_dtype(u.size * 2, true);
    return SampleDtype::Float64;
}

// Two passes: the first finds the common type and the total length, the second converts and
// appends, so the output is allocated once.
SampleArray concat_samples(const std::vector<SampleArray>& parts) {
    if (parts.empty()) return empty_samples(SampleDtype::Float64);
    SampleDtype dtype = core::dtype_of(parts.front());
    size_t total = 0;
    for (const auto& p : parts) {
        dtype = common_dtype(dtype, core::dtype_of(p));
        total += samples_size(p);
    }
    // This empty array only carries the element type into the visit; its contents are not used.
    SampleArray out = empty_samples(dtype);
    return std::visit(
        [&](const auto& target) -> SampleArray {
            using T = typename std::decay_t<decltype(target)>::element_type::value_type;
            std::vector<T> joined;
            joined.reserve(total);
            for (const auto& p : parts) {
                std::visit(
                    [&](const auto& src) {
                        if (src)
                            for (auto v : *src) joined.push_back(static_cast<T>(v));
                    },
                    p);
            }
            return SampleArray(make_shared_array(std::move(joined)));
        },
        out);
}

// Keeps the element type. Each index must lie within the array, as none is checked, and the array
// must not be null unless indices is empty; repeated indices repeat the element.
SampleArray take_samples(const SampleArray& values, const std::vector<int64_t>& indices) {
    return std::visit(
        [&](const auto& src) -> SampleArray {
            using T = typename std::decay_t<decltype(src)>::element_type::value_type;
            std::vector<T> out;
            out.reserve(indices.size());
            for (int64_t i : indices) out.push_back((*src)[static_cast<size_t>(i)]);
            return SampleArray(make_shared_array(std::move(out)));
        },
        values);
}

}  // namespace kelvara::storage
