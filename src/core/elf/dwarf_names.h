#pragma once
// Names of DWARF tags, forms and attributes for messages ("DW_TAG_member").
// A value without a known name is written as its number in hexadecimal.
#include <string>

namespace kelvara::elf {

std::string tag_name(int tag);
std::string form_name(unsigned form);
std::string attribute_name(unsigned name);

}  // namespace kelvara::elf
