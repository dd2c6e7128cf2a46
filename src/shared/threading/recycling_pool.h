#pragma once
// Recycles the objects a hot path shares as immutable payloads (sample
// arrays, chunk batches): a pool hands out an object to fill, share() turns
// it into a shared pointer whose last holder, on whatever thread, gives it
// back instead of freeing it, and the next take() reuses it with its
// capacity. The pointer's control block is recycled the same way, so once
// the pool has as many objects as are in flight at once, handing one out
// allocates nothing: fresh memory is never touched again per chunk.
//
// Each pool lives as long as the process (objects come back after their
// users are gone) and keeps at most a bounded number of objects and bytes
// idle; beyond that a returned object is freed.
#include "shared/threading/synchronized.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kelvara {

namespace detail {

// Idle fixed-size blocks for one type; never destroyed.
template <typename U>
class BlockFreeList {
public:
    static BlockFreeList& instance() {
        static auto* list = new BlockFreeList;
        return *list;
    }

    U* take() {
        {
            auto idle = idle_.lock();
            if (!idle->empty()) {
                U* p = idle->back();
                idle->pop_back();
                return p;
            }
        }
        return std::allocator<U>().allocate(1);
    }

    void give(U* p) noexcept {
        {
            auto idle = idle_.lock();
            if (idle->size() < MAX_IDLE) {
                try {
                    idle->push_back(p);
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        std::allocator<U>().deallocate(p, 1);
    }

private:
    static constexpr std::size_t MAX_IDLE = 1 << 16;
    Synchronized<std::vector<U*>> idle_;
};

// Allocates single objects from the type's free list (the control blocks of
// pooled shared pointers), anything else from the heap.
template <typename U>
struct RecyclingAllocator {
    using value_type = U;
    RecyclingAllocator() = default;
    template <typename V>
    RecyclingAllocator(const RecyclingAllocator<V>&) noexcept {}

    U* allocate(std::size_t n) { return n == 1 ? BlockFreeList<U>::instance().take() : std::allocator<U>().allocate(n); }
    void deallocate(U* p, std::size_t n) noexcept {
        if (n == 1)
            BlockFreeList<U>::instance().give(p);
        else
            std::allocator<U>().deallocate(p, n);
    }
    template <typename V>
    bool operator==(const RecyclingAllocator<V>&) const noexcept {
        return true;
    }
};

}  // namespace detail

// How a pooled object is emptied when it comes back (its held references
// released, its capacity kept) and how many bytes it keeps.
template <typename T>
struct PoolTraits {
    static void reset(T& object) { object.clear(); }
    static std::size_t bytes(const T& object) { return object.capacity() * sizeof(typename T::value_type); }
};

template <typename T>
class RecyclingPool {
public:
    // The process's pool of T.
    static RecyclingPool& instance() {
        static auto* pool = new RecyclingPool;
        return *pool;
    }

    // An emptied object, recycled when one is idle. Give it back with
    // share() (or let the pointer go: it returns to the pool).
    struct Return {
        void operator()(T* object) const noexcept { instance().give(object); }
    };
    using Lease = std::unique_ptr<T, Return>;

    Lease take() {
        {
            auto idle = idle_.lock();
            if (!idle->objects.empty()) {
                T* object = idle->objects.back();
                idle->objects.pop_back();
                idle->bytes -= PoolTraits<T>::bytes(*object);
                return Lease(object);
            }
        }
        created_.fetch_add(1, std::memory_order_relaxed);
        return Lease(new T());
    }

    // The filled object as a shared immutable payload; it returns to the
    // pool when its last holder lets it go.
    static std::shared_ptr<const T> share(Lease lease) {
        T* object = lease.release();
        return std::shared_ptr<const T>(object, Return{}, detail::RecyclingAllocator<T>());
    }

    // Objects made because none was idle, so far.
    std::size_t created() const { return created_.load(std::memory_order_relaxed); }
    // Objects idle in the pool now.
    std::size_t idle() const { return idle_.lock()->objects.size(); }

private:
    static constexpr std::size_t MAX_IDLE = 1 << 15;
    static constexpr std::size_t MAX_IDLE_BYTES = std::size_t{64} << 20;

    void give(T* object) noexcept {
        // Emptied outside the lock: releasing what it holds may return other
        // objects to their pools.
        PoolTraits<T>::reset(*object);
        const std::size_t bytes = PoolTraits<T>::bytes(*object);
        {
            auto idle = idle_.lock();
            if (idle->objects.size() < MAX_IDLE && idle->bytes + bytes <= MAX_IDLE_BYTES) {
                try {
                    idle->objects.push_back(object);
                    idle->bytes += bytes;
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        delete object;
    }

    // The idle objects and the bytes they keep.
    struct Idle {
        std::vector<T*> objects;
        std::size_t bytes = 0;
    };
    Synchronized<Idle> idle_;
    std::atomic<std::size_t> created_{0};
};

}  // namespace kelvara
