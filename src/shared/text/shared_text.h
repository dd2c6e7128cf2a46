#pragma once
// An immutable text shared by every copy: copying the handle copies a pointer,
// never the characters. Reads as a `const std::string&`, so it stands where a
// string field did (assign text, compare, stream, convert). Records that repeat
// one long value many times over (the ELF path and digest of every symbol) keep
// it once.
#include <atomic>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text)  // NOLINT: stands in for a string field
        : block_(text.empty() ? nullptr : new Block{1, std::move(text)}) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT
    explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}
    SharedText(const SharedText& other) noexcept : block_(other.block_) {
        if (block_ != nullptr) {
            block_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedText& operator=(SharedText other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedText() { clear(); }

    const std::string& str() const { return block_ != nullptr ? block_->text : empty_text(); }
    operator const std::string&() const { return str(); }  // NOLINT
    operator std::string_view() const { return str(); }     // NOLINT

    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    void clear() noexcept {
        if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete block_;
        }
        block_ = nullptr;
    }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.block_ == b.block_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

private:
    // The text and the number of handles that share it; one pointer per handle.
    struct Block {
        std::atomic<std::size_t> refs;
        const std::string text;
    };

    static const std::string& empty_text() {
        static const std::string empty;
        return empty;
    }

    Block* block_ = nullptr;
};

}  // namespace kelvara
