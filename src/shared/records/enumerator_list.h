#pragma once
// The named constants of one enumeration, shared by every copy: copying the
// list copies a pointer, so the thousands of variables of one enumeration type
// hold its constants once. Changing a list that other copies share first gives
// it its own constants. Reads as a sequence of EnumeratorInfo.
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kelvara {

template <typename T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    SharedList() = default;
    SharedList(std::vector<T> items)  // NOLINT: stands in for a vector field
        : block_(items.empty() ? nullptr : new Block{{1}, std::move(items)}) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
    SharedList(const SharedList& other) noexcept : block_(other.block_) {
        if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedList(SharedList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedList& operator=(SharedList other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedList() { clear(); }

    const std::vector<T>& items() const { return block_ != nullptr ? block_->items : empty_items(); }
    operator const std::vector<T>&() const { return items(); }  // NOLINT

    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const T& operator[](std::size_t i) const { return items()[i]; }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }

    void push_back(T item) { own().push_back(std::move(item)); }
    void clear() noexcept {
        if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
        block_ = nullptr;
    }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.block_ == b.block_ || a.items() == b.items();
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.items() == b; }

private:
    struct Block {
        std::atomic<std::size_t> refs;
        std::vector<T> items;
    };
    static const std::vector<T>& empty_items() {
        static const std::vector<T> empty;
        return empty;
    }
    // The items, no longer shared with any other list.
    std::vector<T>& own() {
        if (block_ == nullptr) {
            block_ = new Block{{1}, {}};
        } else if (block_->refs.load(std::memory_order_acquire) != 1) {
            Block* copy = new Block{{1}, block_->items};
            clear();
            block_ = copy;
        }
        return block_->items;
    }

    Block* block_ = nullptr;
};

}  // namespace kelvara
