#pragma once
// The loadable contents of an ELF file: every PT_LOAD program header with
// file content, as the bytes it carries and the physical address they are
// loaded at. A plain reader of the file's headers, bounded against a damaged
// or hostile file; both the programmer and the image plan read it.

#include "shared/program/errors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

class ElfFormatError : public Error {
public:
    using Error::Error;
};

struct LoadSegment {
    std::uint64_t physical_address = 0;  // p_paddr
    std::uint64_t virtual_address = 0;   // p_vaddr
    std::vector<std::uint8_t> data;      // the first p_filesz file bytes
};

// The PT_LOAD segments whose file size is not zero, in program-header order,
// each loaded address held once: a header repeated verbatim counts once, and
// segments whose load ranges overlap with the same bytes become one segment
// over their union. Throws ElfFormatError for a file that is not an ELF,
// whose headers point outside it, whose overlapping segments differ in a
// byte, or whose segments carry more bytes than the file holds (headers that
// reuse the file's bytes), or that cannot be read; the last two name the file.
std::vector<LoadSegment> read_load_segments(const std::string& path);

}  // namespace kelvara
