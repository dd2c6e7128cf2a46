#include "core/storage/typed_buffer.h"

#include "core/storage/sample_types.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace kelvara::storage {
namespace {

template <typename T>
T convert(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        if (std::isnan(v)) return T{0};
        // The upper limit of a 64-bit type rounds up to a power of two as a
        // double, so values at or above it saturate.
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (v <= lo) return std::numeric_limits<T>::min();
        if (v >= hi) return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }
}

template <size_t I = 0, typename Variant>
void emplace_index(Variant& v, size_t index) {
    if constexpr (I + 1 < std::variant_size_v<Variant>) {
        if (index != I) return emplace_index<I + 1>(v, index);
    }
    v.template emplace<I>();
}

}  // namespace

TypedBuffer::TypedBuffer(core::SampleDtype dtype) : memory_type_(hdf5_memory_type(dtype)) {
    emplace_index(values_, static_cast<size_t>(dtype));
}

void TypedBuffer::append(const double* values, size_t count) {
    std::visit(
        [&](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            // The room grows geometrically (a buffer refilled after every
            // write keeps it), then the values convert in one pass the
            // compiler can vectorise.
            const size_t old_size = v.size();
            v.resize(old_size + count);
            T* out = v.data() + old_size;
            for (size_t i = 0; i < count; ++i) out[i] = convert<T>(values[i]);
        },
        values_);
}

void TypedBuffer::clear() {
    std::visit([](auto& v) { v.clear(); }, values_);
}

size_t TypedBuffer::size() const {
    return std::visit([](const auto& v) { return v.size(); }, values_);
}

const void* TypedBuffer::data() const {
    return std::visit([](const auto& v) -> const void* { return v.data(); }, values_);
}

}  // namespace kelvara::storage
