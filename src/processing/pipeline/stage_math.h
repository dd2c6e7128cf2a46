#pragma once
// Value conversions used by the stages.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvara::pipeline {

// Each value as if stored in a variable of the named kind and read back:
// "BOOL" gives 1.0 for anything but 0 (NaN included); integer kinds truncate
// toward zero and wrap modulo their width, NaN stores as 0 and infinities
// saturate; "FLOAT32" rounds to single precision (beyond its range an
// infinity); "FLOAT64" and any other name leave the value unchanged.
void convert_in_place(const std::string& sym_type, std::span<double> values);

}  // namespace kelvara::pipeline
