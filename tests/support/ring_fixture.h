#pragma once
// A ring over ordinary heap memory (so that AddressSanitizer sees every
// access) with an in-process data queue.
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace kelvara::testing {

struct RingFixture {
    explicit RingFixture(ipc::CoreConfig cfg, std::size_t n_slots = ipc::N_SLOTS,
                         std::size_t queue_capacity = ipc::DATA_QUEUE_CAPACITY)
        : config(std::move(cfg)),
          memory((ipc::compute_shm_size(config.slot_size(), n_slots) + 7) / 8, 0),
          ring(reinterpret_cast<std::uint8_t*>(memory.data()), ipc::compute_shm_size(config.slot_size(), n_slots),
               config.slot_size(), n_slots),
          transport(queue_capacity),
          queue(transport) {}

    // Every announcement waiting on the queue, in order.
    std::vector<ipc::ChunkReady> announcements() {
        std::vector<ipc::ChunkReady> out;
        while (auto r = queue.get(std::chrono::milliseconds(0))) out.push_back(std::get<ipc::ChunkReady>(*r));
        return out;
    }

    std::uint8_t* slot(std::size_t index) {
        return reinterpret_cast<std::uint8_t*>(memory.data()) + ring.slot_offset(index);
    }

    ipc::CoreConfig config;
    std::vector<std::uint64_t> memory;
    ipc::RingBuffer ring;
    ipc::InProcessTransport transport;
    ipc::DataQueue queue;
};

}  // namespace kelvara::testing
