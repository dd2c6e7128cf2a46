#pragma once
// Character classes the expression readers share.
namespace kelvara::pipeline {

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace kelvara::pipeline
