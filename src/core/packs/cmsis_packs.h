#pragma once
// Device packs: the vendor packs that carry a part's memory map and flash
// algorithm. The pack index on disk is looked up locally (never a
// download); only an explicit update or installation reaches the pack
// server, and the caller runs those on a worker thread. Every pack fetched is
// looked for on disk afterwards and checked before it takes its place.
//
// Where packs come from is configurable: a pack index address fixed at build
// time (empty by default) or a local mirror folder set in the settings
// (PACK_MIRROR_KEY); without either, no pack can be installed.
#include "core/flash/flash_error.h"
#include "core/packs/pack_fetch.h"
#include "core/packs/pack_records.h"
#include "shared/target/flash_algorithm.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// The settings key of the local mirror folder (it holds index.pidx, the
// descriptions and the packs side by side).
inline constexpr std::string_view PACK_MIRROR_KEY = "packs/mirror_folder";
// The pack index's file name in a mirror folder.
inline constexpr std::string_view PACK_INDEX_FILE = "index.pidx";

// One vendor pack and the matched devices it provides.
struct PackRef {
    std::string vendor;
    std::string pack;
    std::string version;
    std::vector<std::string> devices;
    bool installed = false;

    // "{vendor}.{pack} {version}"
    std::string label() const { return vendor + "." + pack + " " + version; }

    friend bool operator==(const PackRef&, const PackRef&) = default;
};

using PackStageCallback = std::function<void(const std::string& stage)>;

// Where packs come from and go to.
struct PackManagerConfig {
    // The pack index's address; by default the build's own (empty unless the
    // build names one).
    std::string index_url;
    // A local mirror folder; absent: the folder the settings name (if any).
    std::optional<std::filesystem::path> mirror_folder;
    // The cache's data folder; empty: "cmsis-packs" in the user's data folder.
    std::filesystem::path data_dir;
    // Fetches network addresses; null: only local files can be fetched.
    packs::PackFetcher fetcher;
};

// The build's own pack index address (empty by default).
std::string default_pack_index_url();
// The configuration every function below uses; the application sets it once
// (with its network fetcher), tests set their own. Safe from any thread.
void configure_packs(PackManagerConfig config);
PackManagerConfig pack_config();

// A cache resolved from the configuration: where its files are and where
// its index and packs come from.
struct PackCache {
    std::filesystem::path data_dir;
    std::filesystem::path index_path;
    std::string index_url;  // the pack index (a file path for a mirror)
    std::filesystem::path mirror_folder;  // empty: none
    packs::PackFetcher fetcher;

    // Where files may be fetched from: the network, and the mirror folder.
    packs::FetchSource source() const { return {fetcher, mirror_folder}; }
    // {data}/{vendor}/{pack}/{version}.pack; throws PackError when a name
    // is no plain name (it would leave the cache).
    std::filesystem::path pack_path(const std::string& vendor, const std::string& pack,
                                    const std::string& version) const;
    std::filesystem::path pack_path(const PackRef& ref) const { return pack_path(ref.vendor, ref.pack, ref.version); }
    // {data}/{vendor}.{pack}.{version}.pdsc; throws as pack_path does.
    std::filesystem::path description_path(const PackRef& ref) const;

private:
    void check_names(const std::string& vendor, const std::string& pack, const std::string& version) const;
};

using packs::PackIndex;

enum class IndexState { Ok, Missing, Unreadable };
inline constexpr std::string_view INDEX_OK = "ok";
inline constexpr std::string_view INDEX_MISSING = "missing";
inline constexpr std::string_view INDEX_UNREADABLE = "unreadable";
std::string_view index_state_name(IndexState state);

struct OpenedIndex {
    PackCache cache;
    PackIndex index;
    IndexState state = IndexState::Missing;
};

// Whether packs can be installed here (a pack index is configured).
bool packs_available();
// The cache's data folder; empty when packs are unavailable.
std::string cache_dir();
// One parse of the index on disk. Throws PackError only when packs are
// unavailable; a damaged index is the state "unreadable".
OpenedIndex open_index();

// Whether a device name matches any of the shell-style globs ("*", "?",
// "[set]"), found anywhere in the name and without regard to case. Empty
// patterns are skipped.
class PackMatcher {
public:
    explicit PackMatcher(const std::vector<std::string>& patterns);
    bool empty() const { return patterns_.empty(); }
    bool operator()(const std::string& device_name) const;

private:
    std::vector<std::string> patterns_;
};

// The packs whose devices match any pattern, most matched devices first,
// then by label; local only. Without an opened index, one is opened.
std::vector<PackRef> find_packs(const std::vector<std::string>& patterns, const OpenedIndex* opened = nullptr);

// Downloads every vendor's description and rebuilds the index. Throws PackError.
void update_pack_index(const PackStageCallback& progress = {}, const PackCache* cache = nullptr);
// Downloads and checks the packs; gives them marked installed. Throws PackError.
std::vector<PackRef> install(const std::vector<PackRef>& refs, const PackStageCallback& progress = {},
                             const PackCache* cache = nullptr);
// The whole installation behind one confirmation: gives the packs newly
// installed, empty when they were already there. Throws PackError.
std::vector<PackRef> install_for_patterns(const std::vector<std::string>& patterns,
                                          const PackStageCallback& progress = {}, bool refresh = false);
// Makes the devices known to this process's device targets at once; gives
// how many were added. Never throws.
int populate_probe_targets(const std::vector<std::string>& device_names);
// The device targets of installed packs (lower case, sorted): those
// registered in this process and those of every pack in the cache whose
// description is beside it (a pack installed by an earlier run). Reads only
// the small description files, never the index. Never throws.
std::vector<std::string> registered_pack_devices();

// The installed packs of a folder laid out as the pack cache (each
// {vendor}.{pack}.{version}.pdsc beside its {vendor}/{pack}/{version}.pack):
// an opened index of their devices, read from the descriptions alone, with
// the folder as its cache; "missing" when the folder holds no such pack. A
// description that cannot be read is left out with a log line. Never throws.
// A debug adapter's own device packs are read this way, in place.
OpenedIndex open_pack_folder(const std::filesystem::path& folder);

// The pack record of an installed device (its memory map and algorithms),
// from an opened index; absent when the index has no such device (matched
// without regard to case).
std::optional<packs::PackDevice> pack_device(const PackIndex& index, const std::string& device_name);

// The flash algorithm of a device of an installed pack, taken out of the
// pack into the cache and laid out for the RAM the pack names (the
// algorithm's own RAM area, else the device's first RAM region). Absent when
// the index has no such device or no algorithm for it. Throws PackError when
// its pack is not installed or the algorithm cannot be read.
std::optional<FlashAlgorithm> pack_flash_algorithm(const OpenedIndex& opened, const std::string& device_name);

}  // namespace kelvara
