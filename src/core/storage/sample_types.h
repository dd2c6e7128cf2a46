#pragma once
// Capture storage types on the HDF5 side: the file and memory types of each
// sample element type, the element type of a stored dataset, typed slice
// reads, and the "common numeric type" used to join series of different
// element types.
#include "core/storage/sample_array.h"

#include <hdf5.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvara::storage {

using core::SampleArray;
using core::SampleDtype;

// Little-endian file type and native memory type (library-owned, never closed).
hid_t hdf5_file_type(SampleDtype dtype);
hid_t hdf5_memory_type(SampleDtype dtype);
// The element type that holds a stored type exactly: integers by size and
// sign, floats of 4 and 8 bytes; other numeric types (half floats, odd
// integer sizes) as float64; absent for non-numeric types.
std::optional<SampleDtype> dtype_of_hdf5(hid_t type);

// An empty array of the element type.
SampleArray empty_samples(SampleDtype dtype);
size_t samples_size(const SampleArray& values);

// The smallest type that holds every value of both, as numeric arrays
// promote: uint8 + int8 -> int16, int32 + float32 -> float64, uint64 + any
// signed integer -> float64.
SampleDtype common_dtype(SampleDtype a, SampleDtype b);
// The parts joined in order, in the common type of them all (float64 when
// there are none).
SampleArray concat_samples(const std::vector<SampleArray>& parts);
// The elements at the given positions, in order.
SampleArray take_samples(const SampleArray& values, const std::vector<int64_t>& indices);

}  // namespace kelvara::storage
