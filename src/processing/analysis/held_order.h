#pragma once
// The order in which an engine first stored its cached ids, for answering
// "every held result" in a stable order. An id that left the cache and comes
// back goes to the end.

#include <algorithm>
#include <string>
#include <vector>

namespace kelvara::analysis {

class HeldOrder {
public:
    // Call before storing `id`, with whether the cache holds it already.
    void storing(const std::string& id, bool already_held) {
        if (already_held) return;
        std::erase(order_, id);
        order_.push_back(id);
    }
    // The ids still held, in first-stored order; drops the others.
    template <typename Held>
    std::vector<std::string> held(const Held& is_held) {
        std::erase_if(order_, [&](const std::string& id) { return !is_held(id); });
        return order_;
    }

private:
    std::vector<std::string> order_;
};

}  // namespace kelvara::analysis
