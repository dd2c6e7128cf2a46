/*
 * Stores a list of names in one heap allocation that copies share through an atomic reference
 * count. There are two layouts: listed endings found through an offset table, and indexed names
 * whose subscript is formatted on demand. The constructor or indexed() finishes the block before a
 * copy can share it; afterwards only the count changes, so readers need no lock. Reading goes
 * through append_name or name_equals, which pick the layout, and release frees the block when its
 * last owner lets go.
 */
#pragma once
// The ordered names of a variable's members or elements, kept in one shared,
// immutable block: their common beginning (the parent's name) once, then each
// name's own ending. Elements "name[0]" ... "name[n-1]" keep only the count and
// are spelled out when read. Copying the list copies a pointer. Reads as a
// sequence of texts: iterate, count, compare with a std::vector<std::string>.
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara {

class ChildNames {
public:
    ChildNames() = default;
    // Each name becomes an ending behind an empty prefix, so a common beginning is not looked for
    // here.
    ChildNames(const std::vector<std::string>& names)  // NOLINT: stands in for a list of texts
        : ChildNames(std::string_view(), names) {}
    ChildNames(std::initializer_list<std::string> names) : ChildNames(std::vector<std::string>(names)) {}
    // `prefix` followed by each of `endings`, in order.
    template <typename Range>
    ChildNames(std::string_view prefix, const Range& endings) {
        // The range is walked twice, first to size the block and then to fill it, so it must yield
        // the same texts both times.
        std::size_t count = 0;
        std::size_t chars = 0;
        for (const auto& e : endings) {
            ++count;
            chars += std::string_view(e).size();
        }
        // Zero names make no block; empty() relies on this, as it tests only the pointer.
        if (count == 0) return;
        block_ = Block::make(prefix, count, chars, false);
        std::uint32_t* offsets = block_->offsets();
        char* out = block_->endings();
        std::size_t used = 0;
        std::size_t i = 0;
        // The endings "x" and "yz" get the offsets 0 and 1, and the closing entry after the loop
        // becomes 3.
        for (const auto& e : endings) {
            const std::string_view text(e);
            offsets[i++] = static_cast<std::uint32_t>(used);
            // An empty view may carry a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (!text.empty()) std::memcpy(out + used, text.data(), text.size());
            used += text.size();
        }
        // The extra entry marks where the last ending stops, so ending() can subtract neighbours
        // without a special case.
        offsets[count] = static_cast<std::uint32_t>(used);
    }
    // "prefix[0]" ... "prefix[count - 1]".
    static ChildNames indexed(std::string_view prefix, std::size_t count) {
        ChildNames out;
        // An indexed block needs neither offsets nor endings, so its size depends on the prefix
        // alone and not on the count.
        if (count > 0) out.block_ = Block::make(prefix, count, 0, true);
        return out;
    }

    ChildNames(const ChildNames& other) noexcept : block_(other.block_) {
        // Relaxed order is enough: `other` already holds a reference, so the block cannot go away
        // during the increment.
        if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    // The source is left without a block, which makes it a valid empty list.
    ChildNames(ChildNames&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    // The parameter is already a copy or a moved value. After the swap its destructor drops the
    // old block, which also makes self-assignment harmless.
    ChildNames& operator=(ChildNames other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~ChildNames() { release(); }

    std::size_t size() const { return block_ != nullptr ? block_->count : 0; }
    bool empty() const { return block_ == nullptr; }
    // The name at `index` (below size()).
    std::string operator[](std::size_t index) const {
        std::string out;
        append_name(out, index);
        return out;
    }
    std::string at(std::size_t index) const {
        if (index >= size()) throw std::out_of_range("ChildNames::at");
        return (*this)[index];
    }
    // Writes the name at `index` after what `out` holds.
    void append_name(std::string& out, std::size_t index) const {
        const std::string_view prefix = block_->prefix();
        if (block_->indexed) {
            // A 64-bit index has at most 20 decimal digits, so the conversion always fits and its
            // error code need not be read.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
            const std::string_view number(digits, static_cast<std::size_t>(end - digits));
            // Prefix "buf" and index 12 give "buf[12]"; the 2 covers the brackets.
            out.reserve(out.size() + prefix.size() + number.size() + 2);
            out.append(prefix).append(1, '[').append(number).append(1, ']');
            return;
        }
        const std::string_view ending = block_->ending(index);
        out.reserve(out.size() + prefix.size() + ending.size());
        out.append(prefix).append(ending);
    }
    // True when the name at `index` equals `name`; builds no text.
    bool name_equals(std::size_t index, std::string_view name) const {
        const std::string_view prefix = block_->prefix();
        // substr stops at the end of a shorter name, which then differs from the prefix. Past this
        // test, remove_prefix stays in range.
        if (name.substr(0, prefix.size()) != prefix) return false;
        name.remove_prefix(prefix.size());
        if (!block_->indexed) return name == block_->ending(index);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
        const std::string_view number(digits, static_cast<std::size_t>(end - digits));
        // The length goes first, so front() and back() never see an empty view. It also rejects
        // "[07]" for index 7: four characters against the expected three.
        return name.size() == number.size() + 2 && name.front() == '[' && name.back() == ']' &&
               name.substr(1, number.size()) == number;
    }
    std::vector<std::string> to_vector() const {
        std::vector<std::string> out;
        out.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
        return out;
    }

    // Dereferencing builds a new string instead of referring to a stored one, hence the input
    // category. The iterator points to the list object itself, which must stay alive and in place.
    // Equality looks at the index alone, so compare iterators of the same list only.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using reference = std::string;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const ChildNames* list, std::size_t index) : list_(list), index_(index) {}
        std::string operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.index_ != b.index_; }

    private:
        const ChildNames* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string;
    using size_type = std::size_t;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const ChildNames& a, const ChildNames& b) {
        // Covers copies that share a block as well as two empty lists.
        if (a.block_ == b.block_) return true;
        if (a.size() != b.size()) return false;
        std::string x;
        std::string y;
        // The full texts are compared because equal names can be stored differently: "a[0]" may be
        // a listed ending in one list and an indexed name in the other. Both buffers are reused
        // between rounds.
        for (std::size_t i = 0; i < a.size(); ++i) {
            x.clear();
            y.clear();
            a.append_name(x, i);
            b.append_name(y, i);
            if (x != y) return false;
        }
        return true;
    }
    friend bool operator==(const ChildNames& a, const std::vector<std::string>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (!a.name_equals(i, b[i])) return false;
        }
        return true;
    }
    friend std::ostream& operator<<(std::ostream& out, const ChildNames& names) {
        out << '[';
        for (std::size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "\"" : ", \"") << names[i] << '"';
        return out << ']';
    }

private:
    // Header, then (for listed endings) count + 1 offsets, then the prefix's
    // characters, then the endings' characters back to back.
    struct Block {
        // Number of lists pointing here, starting at 1 for the one that made the block.
        std::atomic<std::uint32_t> refs;
        std::uint32_t count;
        std::uint32_t prefix_size;
        bool indexed;

        // Returns the block with its prefix copied but the offsets and endings not yet written;
        // for a listed block the caller must fill both.
        static Block* make(std::string_view prefix, std::size_t count, std::size_t chars, bool indexed) {
            // The strict bound leaves room for count + 1 in 32 bits, the width in which
            // prefix_chars() computes it.
            if (count >= UINT32_MAX || prefix.size() >= UINT32_MAX || chars >= UINT32_MAX) {
                throw std::length_error("ChildNames holds at most 4294967294 names and characters");
            }
            const std::size_t offsets = indexed ? 0 : (count + 1) * sizeof(std::uint32_t);
            // Prefix "s." with endings "x" and "yz" takes the header plus 12 bytes of offsets, 2
            // of prefix and 3 of endings.
            void* memory = ::operator new(sizeof(Block) + offsets + prefix.size() + chars);
            Block* block = new (memory) Block{{1}, static_cast<std::uint32_t>(count),
                                              static_cast<std::uint32_t>(prefix.size()), indexed};
            if (!prefix.empty()) std::memcpy(block->prefix_chars(), prefix.data(), prefix.size());
            return block;
        }
        // Valid for listed endings only; in an indexed block the prefix starts at this address.
        std::uint32_t* offsets() { return reinterpret_cast<std::uint32_t*>(this + 1); }
        const std::uint32_t* offsets() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
        char* prefix_chars() {
            return reinterpret_cast<char*>(this + 1) + (indexed ? 0 : (count + 1) * sizeof(std::uint32_t));
        }
        const char* prefix_chars() const { return const_cast<Block*>(this)->prefix_chars(); }
        std::string_view prefix() const { return {prefix_chars(), prefix_size}; }
        char* endings() { return prefix_chars() + prefix_size; }
        // With offsets 0, 1, 3, index 1 starts at 1 and is 3 - 1 = 2 characters long.
        std::string_view ending(std::size_t index) const {
            const std::uint32_t* o = offsets();
            return {prefix_chars() + prefix_size + o[index], o[index + 1] - o[index]};
        }
    };

    void release() noexcept {
        // fetch_sub returns the count before the decrement, so 1 means this was the last owner.
        // The block came from raw operator new, so it is destroyed and freed in two steps.
        if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block_->~Block();
            ::operator delete(block_);
        }
        block_ = nullptr;
    }

    Block* block_ = nullptr;
};

}  // namespace kelvara
