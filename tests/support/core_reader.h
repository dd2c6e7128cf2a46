#pragma once
// Reads one attached core's data queue and ring the way the processing thread
// does: announced slots become rows of raw words with their timestamps;
// losses and reset answers are kept apart.
#include "processing/chunk_reader.h"
#include "services/probe_manager.h"

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace kelvara::testing {

struct CoreReader {
    explicit CoreReader(std::shared_ptr<services::CoreHandle> h)
        : handle(std::move(h)), reader(handle->config, handle->ring) {}

    // Reads until pred holds or the limit passes; true when it held.
    bool read_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            auto record = handle->data_q.get(std::chrono::milliseconds(20));
            if (!record) continue;
            if (auto* ready = std::get_if<ipc::ChunkReady>(&*record)) {
                auto chunk = reader.read(ready->offset);
                for (std::size_t r = 0; r < chunk.rows; ++r) {
                    timestamps.push_back(chunk.timestamps[r]);
                    rows.emplace_back(chunk.values.begin() + static_cast<std::ptrdiff_t>(r * chunk.columns),
                                      chunk.values.begin() + static_cast<std::ptrdiff_t>((r + 1) * chunk.columns));
                }
            } else if (auto* lost = std::get_if<ipc::ProbeLost>(&*record)) {
                losses.push_back(*lost);
            } else if (std::holds_alternative<ipc::ProbeOpened>(*record)) {
                ++opened;
            } else {
                resets.push_back(std::get<ipc::TargetReset>(*record));
            }
        }
        return true;
    }

    std::shared_ptr<services::CoreHandle> handle;
    processing::ChunkReader reader;
    std::vector<double> timestamps;
    std::vector<std::vector<std::uint32_t>> rows;
    std::vector<ipc::ProbeLost> losses;
    std::vector<ipc::TargetReset> resets;
    int opened = 0;  // ProbeOpened notices
};

}  // namespace kelvara::testing
