#pragma once
// A named shared-memory segment mapped into this process. The name is
// removed only by remove(); dropping the object unmaps it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include "shared/program/errors.h"

#include <string>

namespace kelvara::ipc {

class SegmentError : public IpcError {
public:
    using IpcError::IpcError;
};

class SharedSegment {
public:
    // Creates a zero-filled segment of size bytes. A segment of the same name
    // left behind by a crashed run is replaced.
    static SharedSegment create(const std::string& name, std::size_t size);
    // Maps an existing segment.
    static SharedSegment open(const std::string& name);
    // Removes the name; true when it existed.
    static bool remove(const std::string& name);
    static bool exists(const std::string& name);

    SharedSegment(SharedSegment&&) noexcept;
    SharedSegment& operator=(SharedSegment&&) noexcept;
    ~SharedSegment();

    const std::string& name() const { return name_; }
    std::uint8_t* data() const;
    std::size_t size() const;

private:
    struct Impl;
    SharedSegment(std::string name, std::unique_ptr<Impl> impl);

    std::string name_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvara::ipc
