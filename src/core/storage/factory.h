#pragma once
// The one place that decides which reader a recording gets, by its content,
// never by its suffix. HDF5 captures open as FileReader; other formats
// (the predecessor tool's recordings) register a recogniser and an opener.
#include "core/storage/stitched_reader.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvara::storage {

struct CaptureFormat {
    std::string name;
    // Recognises a file of this format by its content.
    std::function<bool(const std::filesystem::path&)> recognises;
    ReaderOpener open;
};

// Adds a format tried, in the order added, before HDF5. Safe from any thread.
void register_capture_format(CaptureFormat format);

// The reader for one recording: the first registered format that
// recognises the file, else FileReader, after the file passed the check in
// a child process (capture_check.h). Throws what the reader's constructor
// throws (CaptureError for a file that cannot be opened or is damaged).
std::unique_ptr<AbstractReader> open_capture(const std::filesystem::path& path);

// One path gives that file's own reader (the gap mode is ignored); several
// give a StitchedReader over them whose opener is open_capture, so formats
// may be mixed.
std::unique_ptr<AbstractReader> open_captures(const std::vector<std::filesystem::path>& paths,
                                              GapMode gap_mode = GAP_REAL);

}  // namespace kelvara::storage
