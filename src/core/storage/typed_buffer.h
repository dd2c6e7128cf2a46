#pragma once
// A growing buffer of values held in a capture's storage type: decoded
// doubles are converted as they arrive, so the file write needs no type
// conversion by the library.
#include "core/storage/sample_array.h"

#include <hdf5.h>

#include <cstdint>
#include <variant>
#include <vector>

namespace kelvara::storage {

class TypedBuffer {
public:
    explicit TypedBuffer(core::SampleDtype dtype);

    // Integers are truncated toward zero and saturated at the type's limits,
    // NaN becoming 0 (as the HDF5 library converts); floats convert as usual.
    void append(const double* values, size_t count);
    void clear();
    size_t size() const;
    const void* data() const;
    // The native memory type of the elements.
    hid_t memory_type() const { return memory_type_; }

private:
    // Alternatives in the order of SampleDtype.
    std::variant<std::vector<int8_t>, std::vector<int16_t>, std::vector<int32_t>, std::vector<int64_t>,
                 std::vector<uint8_t>, std::vector<uint16_t>, std::vector<uint32_t>, std::vector<uint64_t>,
                 std::vector<float>, std::vector<double>>
        values_;
    hid_t memory_type_;
};

}  // namespace kelvara::storage
