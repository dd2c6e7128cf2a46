#pragma once
// One capture file open for writing: its layout, the channel groups and
// their datasets, and appends buffered per channel until the next flush, so
// that thousands of small batches per second cost a few large writes.
//
// Layout:
//   session                      group; attributes capture_start_wall,
//                                capture_start_monotonic (float64),
//                                workspace_json, elf_path (UTF-8 strings)
//   probe<P>/core<C>/<safe name> one group per channel ("/" in the name
//                                becomes "::"); attributes name, alias,
//                                color, dtype (UTF-8 strings)
//     samples                    1-D, unlimited, chunks of 8192, storage type
//     timestamps                 1-D, unlimited, chunks of 8192, float64
//
// Not thread-safe: one thread owns a CaptureFile.
#include "core/storage/capture_messages.h"
#include "core/storage/hdf5_util.h"
#include "core/storage/sample_types.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvara::storage {

// Elements per chunk of both channel datasets.
inline constexpr hsize_t CHUNK_SAMPLES = 8192;

// A channel's buffered samples are written before the next flush once this
// many wait, which bounds the memory a fast channel can hold.
inline constexpr size_t MAX_PENDING_SAMPLES = size_t{1} << 20;

// The storage type of a variable kind name ("BOOL" -> uint8; unknown -> float32).
SampleDtype storage_type_for_kind(const std::string& kind);

// The name a request is stored under: its name, or "0x" and the address in
// eight upper-case hexadecimal digits when it has none.
std::string channel_name_of(const WriteRequest& request);
// "probe<P>/core<C>/<name with every "/" replaced by "::">".
std::string channel_group_path(int probe_id, int core_id, const std::string& name);

class CaptureFile {
public:
    // Creates the file and its session group. A file that already holds data
    // is never overwritten: only a missing path, or an empty file (the
    // placeholder a reserved name leaves), is accepted. Throws CaptureError.
    explicit CaptureFile(const StartCapture& start);
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Buffers one request's samples; a channel whose buffer is full is
    // written at once. A write is not begun when the file system (or the
    // file size limit) has no room for it. Throws CaptureError when a write
    // fails or finds no room: the channel's buffered samples are then
    // dropped, its datasets go back to the length of the last good flush
    // (both of one length), and the capture takes no more samples.
    void append(const WriteRequest& request);
    // The same for one named series (the name not empty).
    void append(int probe_id, int core_id, const std::string& name, const SharedArray<double>& timestamps,
                const SharedArray<double>& values);

    // Writes every channel's buffered samples; every channel is attempted
    // even when one fails. Returns the first failure's text, or empty.
    std::string write_buffers();
    // Writes the library's buffers to the file and keeps it open. Throws
    // CaptureError when something could not be written; every channel then
    // ends where the last good flush left it, both datasets of one length,
    // so the file never claims a sample it does not hold.
    void flush_file();

    // Writes what is still buffered (failures ignored: call write_buffers
    // first to see them) and closes the file. Throws CaptureError when the
    // close fails; the object is closed either way.
    void close();
    bool is_open() const { return file_.valid(); }

    // How many times a channel's buffer was appended to its datasets (each
    // costs two resizes and two slice writes).
    uint64_t dataset_appends() const { return dataset_appends_; }

private:
    struct Channel;

    Channel& channel_for(const std::string& name, const std::string& group_path);
    void write_pending(Channel& channel);
    // Cuts both datasets of the channel back to the last good flush.
    void roll_back(Channel& channel);

    std::filesystem::path path_;
    std::string folder_;  // the folder holding the file, whose free space bounds writes
    H5Id file_;
    // The file and memory spaces of an append, shared by every channel (all
    // datasets have one shape and each append sets both before writing), so
    // that appending registers no new identifiers with the library.
    H5Id file_space_;
    H5Id memory_space_;
    // The slice both spaces were last set to (a file of `length` samples,
    // the last `count` selected); none while they may hold anything else.
    struct SliceShape {
        hsize_t length = 0;
        hsize_t count = 0;
    };
    std::optional<SliceShape> spaces_;
    ChannelMeta meta_;
    std::unordered_map<std::string, std::unique_ptr<Channel>> channels_;
    std::vector<Channel*> order_;  // creation order, for deterministic writes
    // (probe, core) -> channel name -> channel
    std::map<std::pair<int, int>, std::unordered_map<std::string, Channel*>> lookup_;
    uint64_t dataset_appends_ = 0;
    // Set by the first write or flush that fails (a full disk): later
    // samples are dropped, so every channel ends where the failure found it
    // instead of going on with a hole.
    bool refused_ = false;
    // File bytes granted to writes since the last flush.
    std::uint64_t granted_ = 0;
    // The room read at the first write since the last flush, and the file's
    // size then: later writes of the window take the file's growth since
    // from it instead of asking the file system again.
    bool room_read_ = false;
    std::uint64_t room_at_read_ = 0;
    hsize_t size_at_read_ = 0;
    std::uint64_t room_now();
};

}  // namespace kelvara::storage
