#pragma once
// Helpers for capture tests: writing a capture synchronously, reading a
// raw dataset back through the HDF5 library alone and a read series' samples.
#include "core/storage/capture_file.h"
#include "core/storage/capture_reader.h"

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace kelvara::storage::test {

inline WriteRequest request(const std::string& name, std::vector<double> times, std::vector<double> values,
                            int probe = 0, int core = 0, uint32_t address = 0x20000000) {
    WriteRequest r;
    r.probe_id = probe;
    r.core_id = core;
    r.address = address;
    r.timestamps = make_shared_array(std::move(times));
    r.values = make_shared_array(std::move(values));
    r.name = name;
    return r;
}

inline StartCapture start_at(const std::filesystem::path& path, double wall = 0.0, double mono = 0.0,
                             ChannelMeta meta = {}) {
    StartCapture s;
    s.path = path.string();
    s.capture_start_wall = wall;
    s.capture_start_monotonic = mono;
    s.channel_meta = std::move(meta);
    return s;
}

// Writes one capture and closes it.
inline void write_capture(const StartCapture& start, const std::vector<WriteRequest>& requests) {
    CaptureFile file(start);
    for (const auto& r : requests) file.append(r);
    file.close();
}

// 0, step, 2 step, ... (n values from first).
inline std::vector<double> ramp(size_t n, double first = 0.0, double step = 1.0) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = first + step * static_cast<double>(i);
    return v;
}

// A series' times.
inline std::vector<double> times_of(const Series& s) { return *s.times; }

// A series' values as doubles, whatever type they are stored as.
inline std::vector<double> values_of(const Series& s) {
    std::vector<double> out;
    std::visit([&](const auto& a) { out.assign(a->begin(), a->end()); }, s.values);
    return out;
}

// A 1-D dataset of a file read as doubles.
std::vector<double> read_doubles(const std::filesystem::path& file, const std::string& dataset);

// Runs a command and returns its standard output; the exit status goes to *status.
std::string run_command(const std::string& command, int* status);

}  // namespace kelvara::storage::test
