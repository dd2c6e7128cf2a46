#pragma once
// What the pack index knows about a device: the pack it comes from, its
// memory map and its flash algorithms, with the inheritance of a pack
// description already applied (family, sub-family, device, variant).
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvara::packs {

struct PackMemory {
    std::string name;    // IROM1, IRAM1, Flash, ...
    std::string access;  // "rx", "rwx", ... (may be empty)
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    bool is_default = false;
    bool startup = false;

    bool operator==(const PackMemory&) const = default;
};

struct PackAlgorithm {
    std::string file;  // path of the algorithm's ELF inside the pack
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::optional<std::uint32_t> ram_start;
    std::optional<std::uint32_t> ram_size;
    bool is_default = false;

    bool operator==(const PackAlgorithm&) const = default;
};

// Where a device comes from.
struct FromPack {
    std::string vendor;
    std::string pack;
    std::string version;
    std::string url;  // the folder its description and pack are published in

    bool operator==(const FromPack&) const = default;
};

struct PackDevice {
    FromPack from_pack;
    std::vector<PackMemory> memories;
    std::vector<PackAlgorithm> algorithms;

    bool operator==(const PackDevice&) const = default;
};

// Device name -> record, in the order the descriptions listed them.
class PackIndex {
public:
    void add(std::string name, PackDevice device);
    const PackDevice* find(const std::string& name) const;
    const std::vector<std::pair<std::string, PackDevice>>& devices() const { return devices_; }
    std::size_t size() const { return devices_.size(); }
    bool empty() const { return devices_.empty(); }

private:
    std::vector<std::pair<std::string, PackDevice>> devices_;
    std::unordered_map<std::string, std::size_t> by_name_;
};

}  // namespace kelvara::packs
