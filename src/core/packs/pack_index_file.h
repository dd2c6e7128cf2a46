#pragma once
// The parsed pack index on disk: a JSON object from device name to its
// record ("from_pack" with "vendor", "pack", "version" and "url"; "memory";
// "algorithms"). Written whole to a temporary file and renamed into place,
// so a reader never sees half of it.
#include "core/packs/pack_records.h"
#include "shared/program/errors.h"

#include <cstddef>
#include <filesystem>

namespace kelvara::packs {

// The index of every vendor's devices is about 30 MB; a file far beyond that
// is not read.
inline constexpr std::size_t MAX_INDEX_FILE_BYTES = 512'000'000;

class IndexReadError : public Error {
public:
    using Error::Error;
};

// Throws IndexReadError (a missing, truncated or malformed file). A record
// missing fields reads with those fields empty.
PackIndex read_index_file(const std::filesystem::path& path);
// Throws Error when the file cannot be written.
void write_index_file(const std::filesystem::path& path, const PackIndex& index);

}  // namespace kelvara::packs
