/*
 * Chooses a reader by asking the registered formats in turn and falling back to HDF5. The format
 * list is shared by the whole process behind a lock, and starts with one built-in entry.
 */
#include "core/storage/factory.h"

#include "core/storage/capture_check.h"
#include "core/storage/file_reader.h"
#include "core/storage/ulvero_reader.h"

#include "shared/threading/synchronized.h"

namespace kelvara::storage {
namespace {

Synchronized<std::vector<CaptureFormat>>& formats() {
    static Synchronized<std::vector<CaptureFormat>> list(std::vector<CaptureFormat>{
        CaptureFormat{"ulvero", [](const std::filesystem::path& p) { return is_ulvero_capture(p); },
                      [](const std::filesystem::path& p) -> std::unique_ptr<AbstractReader> {
                          return std::make_unique<UlveroCaptureReader>(p);
                      }}});
    return list;
}

}  // namespace

void register_capture_format(CaptureFormat format) { formats().lock()->push_back(std::move(format)); }

std::unique_ptr<AbstractReader> open_capture(const std::filesystem::path& path) {
    // Works on a copy, so the recognisers and openers, which may read files, run on a snapshot
    // that later registrations do not change.
    const std::vector<CaptureFormat> candidates = *formats().lock();
    for (const auto& f : candidates)
        if (f.recognises && f.open && f.recognises(path)) return f.open(path);
    check_capture_in_child(path);
    return std::make_unique<FileReader>(path);
}

std::unique_ptr<AbstractReader> open_captures(const std::vector<std::filesystem::path>& paths, GapMode gap_mode) {
    if (paths.size() == 1) return open_capture(paths.front());
    // An empty path list also ends up here, not only several paths.
    return std::make_unique<StitchedReader>(paths, open_capture, gap_mode);
}

}  // namespace kelvara::storage
