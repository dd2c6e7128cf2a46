#pragma once
// Names of copies: an instrument's or a dashboard's name followed by
// " (copy)", numbered from 2 while that name is taken.
#include <string>
#include <unordered_set>

namespace kelvara::ui {

// `candidate` when no name in `taken` equals it (exact, case-sensitive),
// else the candidate, a blank and the first whole number from 2 that gives a
// free name.
std::string unique_name(const std::string& candidate, const std::unordered_set<std::string>& taken);

// The name of a copy of `base`: unique_name of base + " (copy)".
std::string copy_name(const std::string& base, const std::unordered_set<std::string>& taken);

}  // namespace kelvara::ui
