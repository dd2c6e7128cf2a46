/*
 * Creates, opens, removes and probes named shared memory through Boost.Interprocess, with the
 * Boost types held in Impl. create() and open() first get the object by name, then map all of it;
 * data() and size() read that mapping. A Boost failure in either comes out as a SegmentError
 * naming the segment. The name outlives the SharedSegment, so whoever is done with the memory has
 * to call remove() as well.
 */
#include "shared/ipc/shared_segment.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <fmt/format.h>

namespace kelvara::ipc {
namespace bip = boost::interprocess;

struct SharedSegment::Impl {
    bip::shared_memory_object object;
    bip::mapped_region region;
};

SharedSegment::SharedSegment(std::string name, std::unique_ptr<Impl> impl)
    : name_(std::move(name)), impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs that to delete it. A moved-from
// segment holds no Impl, so data() and size() must not be called on it.
SharedSegment::SharedSegment(SharedSegment&&) noexcept = default;
SharedSegment& SharedSegment::operator=(SharedSegment&&) noexcept = default;
SharedSegment::~SharedSegment() = default;

SharedSegment SharedSegment::create(const std::string& name, std::size_t size) {
    if (size == 0) throw SegmentError(fmt::format("Cannot create segment {} of 0 bytes", name));
    try {
        // create_only fails on an existing name, so a leftover goes first; an absent name merely
        // answers false.
        bip::shared_memory_object::remove(name.c_str());
        auto impl = std::make_unique<Impl>();
        impl->object = bip::shared_memory_object(bip::create_only, name.c_str(), bip::read_write);
        // A freshly sized object reads as zeros.
        impl->object.truncate(static_cast<bip::offset_t>(size));
        impl->region = bip::mapped_region(impl->object, bip::read_write, 0, size);
        return SharedSegment(name, std::move(impl));
    } catch (const bip::interprocess_exception& e) {
        // Sizing or mapping may fail after the name was made; removing it keeps open() from
        // finding a half-made segment.
        bip::shared_memory_object::remove(name.c_str());
        throw_with_cause(SegmentError(fmt::format("Cannot create segment {}: {}", name, e.what())));
    }
}

SharedSegment SharedSegment::open(const std::string& name) {
    try {
        auto impl = std::make_unique<Impl>();
        impl->object = bip::shared_memory_object(bip::open_only, name.c_str(), bip::read_write);
        // Without an offset and size the whole object is mapped, so size() needs no figure from
        // the creator.
        impl->region = bip::mapped_region(impl->object, bip::read_write);
        return SharedSegment(name, std::move(impl));
    } catch (const bip::interprocess_exception& e) {
        throw_with_cause(SegmentError(fmt::format("Cannot open segment {}: {}", name, e.what())));
    }
}

bool SharedSegment::remove(const std::string& name) { return bip::shared_memory_object::remove(name.c_str()); }

bool SharedSegment::exists(const std::string& name) {
    try {
        // Opens without mapping; a failure of any kind, not just an absent name, answers false.
        bip::shared_memory_object probe(bip::open_only, name.c_str(), bip::read_only);
        return true;
    } catch (const bip::interprocess_exception&) {
        return false;
    }
}

std::uint8_t* SharedSegment::data() const { return static_cast<std::uint8_t*>(impl_->region.get_address()); }
std::size_t SharedSegment::size() const { return impl_->region.get_size(); }

}  // namespace kelvara::ipc
