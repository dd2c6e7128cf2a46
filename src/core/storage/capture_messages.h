#pragma once
// The messages that drive the capture writer through its queue.
#include "shared/threading/event_bus.h"
#include "shared/threading/shared_array.h"
#include "core/storage/bounded_queue.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kelvara::storage {

// What a capture records about one variable at Start; missing texts are empty.
struct ChannelMetaEntry {
    std::string alias;
    std::string color;
    std::string dtype;  // the variable's kind name ("UINT16", "FLOAT32", ...)
};

// By qualified name.
using ChannelMeta = std::unordered_map<std::string, ChannelMetaEntry>;

// Opens a new capture file.
struct StartCapture {
    std::string path;
    double capture_start_wall = 0.0;       // seconds since the Unix epoch
    double capture_start_monotonic = 0.0;  // monotonic seconds at the same instant
    ChannelMeta channel_meta;
    std::string workspace_json;
    std::string elf_path;
};

// Appends one batch of one channel's samples. The message owns its arrays.
struct WriteRequest {
    int probe_id = 0;
    int core_id = 0;
    uint32_t address = 0;  // word address, used for the fallback name only
    // Shared with the live batch the samples were published in: a request
    // never copies them.
    SharedArray<double> timestamps;
    SharedArray<double> values;
    std::string name;
};

// Appends the first `recorded` series of one chunk's batch, each as a
// WriteRequest of its name would: the live road sends a chunk as one
// message, sharing the published batch instead of copying names or samples.
struct WriteBatch {
    int probe_id = 0;
    int core_id = 0;
    ChunkBatchPtr batch;
    std::size_t recorded = 0;
};

// Flushes and closes the current file; the writer keeps running. A close
// with a ticket is counted as done once the file is closed, for a caller
// that waits for it (HDF5Writer::close_capture).
struct CloseCapture {
    uint64_t ticket = 0;
};

using CaptureMessage = std::variant<StartCapture, WriteRequest, WriteBatch, CloseCapture>;

// Room the session gives the writer's queue.
inline constexpr size_t CAPTURE_QUEUE_CAPACITY = 10000;

// The writer's queue. The writer polls it at least every flush interval, so
// producers wake it only once a good part of the queue is filled: at high
// rates it takes messages in bursts rather than one wake-up per message.
class CaptureQueue : public BoundedQueue<CaptureMessage> {
public:
    explicit CaptureQueue(size_t capacity = CAPTURE_QUEUE_CAPACITY)
        : BoundedQueue<CaptureMessage>(capacity, capacity / 8) {}
};

}  // namespace kelvara::storage
