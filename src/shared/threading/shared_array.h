#pragma once
// An immutable array shared between threads: handing it on copies a pointer,
// never the samples, and nobody changes it once it is shared.

#include <memory>
#include <vector>

namespace kelvara {

template <typename T>
using SharedArray = std::shared_ptr<const std::vector<T>>;

template <typename T>
SharedArray<T> make_shared_array(std::vector<T> values) {
    return std::make_shared<const std::vector<T>>(std::move(values));
}

}  // namespace kelvara
