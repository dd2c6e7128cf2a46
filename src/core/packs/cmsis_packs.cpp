/*
 * Keeps a local cache of CMSIS device packs and finds the pack, and the flash algorithm, that a
 * device needs. load_pack_manager resolves the configuration into a PackCache; update_pack_index
 * downloads the index and its descriptions, open_index reads the result back, find_packs groups
 * matching devices by pack and install fetches the archives. install_for_patterns chains these
 * steps, and pack_flash_algorithm then works from an installed pack. Two process-wide values sit
 * behind locks: the configuration and the set of registered device names. Download failures are
 * reworded as PackError, with the original exception kept as the cause.
 */
#include "core/packs/cmsis_packs.h"

#include "core/flash/flash_algorithm_file.h"
#include "core/packs/pack_descriptions.h"
#include "core/packs/pack_index_file.h"
#include "core/packs/pack_names.h"
#include "shared/program/config.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/program/web_address.h"
#include "shared/threading/synchronized.h"

#include <QStandardPaths>

#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#ifndef KELVARA_PACK_INDEX_URL
#define KELVARA_PACK_INDEX_URL ""
#endif

namespace kelvara {
namespace fs = std::filesystem;

namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("core.cmsis_packs");
    return log;
}

constexpr const char* INDEX_STAGE = "Downloading the CMSIS pack index";

// Holds nothing until configure_packs has run; pack_config then builds a default instead. As a
// function-local static it is constructed on first use, whatever the initialization order of other
// globals.
Synchronized<std::optional<PackManagerConfig>>& configured() {
    static Synchronized<std::optional<PackManagerConfig>> c;
    return c;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can have in non-ASCII text.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// A pack index or description; the largest vendor descriptions are a few MB.
constexpr std::uintmax_t MAX_DESCRIPTION_BYTES = std::uintmax_t{64} << 20;

// The size is checked before any content is read, so an oversized file costs no memory. If the
// size cannot be determined, the check is passed over and the file is read anyway.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw packs::DownloadError("FileNotFound", path.string() + " cannot be opened");
    std::error_code ec;
    if (const auto size = fs::file_size(path, ec); !ec && size > MAX_DESCRIPTION_BYTES) {
        throw packs::DownloadError("BadDescription", fmt::format("{} is {} bytes, larger than any pack description",
                                                                 path.filename().string(), size));
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An empty path means "no mirror". A settings failure gives the same answer, so it does not block
// downloading from the index address.
fs::path mirror_setting() {
    try {
        const auto store = settings();
        return fs::path(store->value(QString::fromUtf8(PACK_MIRROR_KEY.data(), PACK_MIRROR_KEY.size()))
                            .toString()
                            .toStdString());
    } catch (const std::exception& e) {
        logger().debug("The pack mirror setting could not be read: {}", e.what());
        return {};
    }
}

// The one way to the pack manager: the resolved cache, or the failure that
// says packs cannot be installed here.
PackCache load_pack_manager() {
    const PackManagerConfig config = pack_config();
    PackCache cache;
    // A mirror folder given in the configuration wins even when it is empty, which switches the
    // mirror off; the stored setting is consulted only when the configuration gives none.
    cache.mirror_folder = config.mirror_folder ? *config.mirror_folder : mirror_setting();
    // With a mirror, index_url holds a file path inside that folder and not a web address. This is
    // why the address check below is limited to the case without a mirror.
    cache.index_url = cache.mirror_folder.empty() ? config.index_url
                                                  : (cache.mirror_folder / std::string(PACK_INDEX_FILE)).string();
    if (cache.index_url.empty()) {
        throw PackError("Device packs cannot be installed in this build",
                        "The CMSIS pack manager could not be loaded: this build names no pack index address, and no "
                        "local mirror folder of packs is set (setting \"" +
                            std::string(PACK_MIRROR_KEY) + "\").",
                        "Install the device's CMSIS pack with the vendor's tools, or choose a device that is already "
                        "installed in the Flash Target window.");
    }
    if (cache.mirror_folder.empty()) {
        // web_address_problem answers with the text of the problem, and an empty answer lets the
        // address through. The text is placed in the middle of the sentence shown to the user.
        if (const std::string problem = web_address_problem(cache.index_url); !problem.empty()) {
            throw PackError("Device packs cannot be installed in this build",
                            "The CMSIS pack index address \"" + cache.index_url + "\" " + problem +
                                ": packs are fetched over https only.",
                            "Install the device's CMSIS pack with the vendor's tools, or choose a device that is "
                            "already installed in the Flash Target window.");
        }
    }
    cache.data_dir = config.data_dir;
    if (cache.data_dir.empty()) {
        cache.data_dir =
            fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "kelvara" /
            "cmsis-packs";
    }
    // download_descriptions writes this file and open_index reads it; both take the location from
    // here.
    cache.index_path = cache.data_dir / "index.json";
    cache.fetcher = config.fetcher;
    return cache;
}

// Words a failed fetch for the user: a mirror failure points at the folder, anything else at the
// network. The caller throws the returned error with the original exception as its cause.
PackError download_error(const std::exception& e, const std::string& what, const PackCache& cache) {
    const std::string text = exception_repr(e);
    // From a mirror folder nothing comes over the network: the folder is what failed.
    if (!cache.mirror_folder.empty()) {
        return PackError("Could not read " + what + " from the pack mirror folder", text,
                         "The mirror folder\n    " + cache.mirror_folder.string() +
                             "\nmust hold the pack index (" + std::string(PACK_INDEX_FILE) +
                             "), the pack descriptions and the packs side by side. Check the folder set under "
                             "Edit \u2192 Preferences\u2026 (Device pack mirror folder), or clear it to download "
                             "from the pack index.");
    }
    const std::string needle = lower(text);
    static const char* const offline_words[] = {"dns",     "resolve",     "resolution", "lookup address", "connect",
                                                "timed out", "timeout",   "network",    "unreachable",    "no route",
                                                "certificate", "tls",     "ssl",        "proxy",          "offline"};
    // A plain substring search over the lower-cased text, so "connect" also catches "Connection
    // refused". A hit changes only the title and the hint; the detail keeps the original text
    // either way.
    const bool offline = std::any_of(std::begin(offline_words), std::end(offline_words),
                                     [&](const char* w) { return needle.find(w) != std::string::npos; });
    return PackError("Could not download " + what + (offline ? " \u2014 no network" : ""), text,
                     offline ? "Downloading a device pack needs a connection to the vendor's server. Check the network "
                               "(or the proxy) and try again; Kelvara keeps working without it \u2014 only programming "
                               "the target needs the pack, not reading variables."
                             : "Check the network connection and try again.");
}

// Keeps the trailing slash: "a/b/list.xml" gives "a/b/". Without a slash there is no folder and
// the result is empty.
std::string folder_of(const std::string& url) {
    const auto slash = url.find_last_of('/');
    return slash == std::string::npos ? std::string() : url.substr(0, slash + 1);
}

// Fetches the pack index and every description it lists, and writes the
// index of their devices. A description that does not arrive or does not
// parse is skipped with a warning, as a short index is better than none.
void download_descriptions(const PackCache& cache) {
    const fs::path pidx = cache.data_dir / std::string(PACK_INDEX_FILE);
    std::vector<packs::IndexedPack> listed;
    // The callback parses the file it is given and fills listed along the way. A malformed index
    // becomes a DownloadError and ends the whole rebuild, since without the list there is nothing
    // to fetch.
    packs::fetch_checked(cache.source(), cache.index_url, pidx, [&](const fs::path& file) {
        try {
            listed = packs::parse_pack_index(read_text(file));
        } catch (const packs::PackFormatError& e) {
            throw_with_cause(packs::DownloadError("BadDescription", e.what()));
        }
    });
    PackIndex index;
    std::size_t skipped = 0;
    for (const auto& entry : listed) {
        // The names come from the index and are about to become file names, so an entry that fails
        // the check is left out before any path is built from it.
        if (const std::string unsafe = packs::unsafe_pack_names(entry.vendor, entry.pack, entry.version);
            !unsafe.empty()) {
            ++skipped;
            logger().warning("The pack index entry (vendor \"{}\", pack \"{}\", version \"{}\") is left out: {}",
                             entry.vendor, entry.pack, entry.version, unsafe);
            continue;
        }
        const PackRef ref{entry.vendor, entry.pack, entry.version, {}, false};
        // Descriptions are looked for in the mirror if there is one, else at the entry's own
        // address, else next to the index.
        const std::string folder = !cache.mirror_folder.empty() ? cache.mirror_folder.string()
                                   : entry.url.empty()         ? folder_of(cache.index_url)
                                                               : entry.url;
        const std::string url = packs::join_url(folder, entry.vendor + "." + entry.pack + ".pdsc");
        // Each description has its own try, so one that fails costs the index that pack's devices
        // and nothing else.
        try {
            std::vector<std::pair<std::string, packs::PackDevice>> devices;
            packs::fetch_checked(cache.source(), url, cache.description_path(ref), [&](const fs::path& file) {
                try {
                    devices = packs::parse_pack_description(read_text(file),
                                                            {entry.vendor, entry.pack, entry.version, folder});
                } catch (const packs::PackFormatError& e) {
                    throw_with_cause(packs::DownloadError("BadDescription", url + ": " + e.what()));
                }
            });
            // Devices are added only after the fetch has returned, so a description that failed
            // part-way contributes none.
            for (auto& [name, device] : devices) index.add(std::move(name), std::move(device));
        } catch (const std::exception& e) {
            ++skipped;
            logger().warning("The description of {} could not be fetched ({}) \u2014 its devices are left out",
                             ref.label(), exception_repr(e));
        }
    }
    if (skipped) logger().info("{} of {} pack description(s) were skipped", skipped, listed.size());
    // Written once at the end. If the index itself could not be fetched or parsed, this line is
    // not reached and the previous index.json is left as it was.
    packs::write_index_file(cache.index_path, index);
}

// The folder a pack is published in: the mirror, else the <url> its
// description names, else the pack index's own folder.
std::string pack_folder(const PackCache& cache, const PackRef& ref) {
    if (!cache.mirror_folder.empty()) return cache.mirror_folder.string();
    try {
        // The text is searched directly for the first <url> element instead of being parsed as
        // XML. A description that is absent or cannot be read falls through to the index's folder.
        const std::string xml = read_text(cache.description_path(ref));
        const auto start = xml.find("<url>");
        const auto end = xml.find("</url>", start);
        if (start != std::string::npos && end != std::string::npos) {
            std::string url = xml.substr(start + 5, end - start - 5);
            // For a blank element find_first_not_of gives npos and everything is erased. The next
            // line then computes npos + 1 = 0 and erases from the start of an empty string, which
            // is valid.
            url.erase(0, url.find_first_not_of(" \t\r\n"));
            url.erase(url.find_last_not_of(" \t\r\n") + 1);
            if (!url.empty()) return url;
        }
    } catch (const std::exception&) {
    }
    return folder_of(cache.index_url);
}

// The rebuilt flag picks the hint: after a fresh download there is no point in suggesting another
// one.
PackError no_pack_error(const std::vector<std::string>& patterns, const OpenedIndex& opened, bool rebuilt) {
    // An index opened by open_pack_folder has no index_path, so the folder is named instead.
    const std::string where =
        opened.cache.index_path.empty() ? opened.cache.data_dir.string() : opened.cache.index_path.string();
    const std::string detail = "Nothing in the CMSIS pack index matches " + join(patterns, ", ") +
                               ".\n\nThe index on this machine lists " + std::to_string(opened.index.size()) +
                               " devices (" + where + ").";
    const std::string folder = "\n    " + opened.cache.data_dir.string();
    const std::string hint =
        rebuilt ? "The index was just rebuilt and still does not mention this part. It may be short \u2014 a vendor's "
                  "description that did not arrive is skipped without a word \u2014 or the vendor may publish the "
                  "pack somewhere other than the CMSIS index. It can be installed by hand into" +
                      folder
                : "The index may be short: it is fetched one vendor at a time and anything that did not arrive is "
                  "skipped without a word. Flash the target again and Kelvara will offer to download the index "
                  "afresh. The pack can also be installed by hand into" +
                      folder;
    return PackError("No CMSIS pack covers this device", detail, hint);
}

// Lower-cased device names registered while the process runs. populate_probe_targets adds to the
// set and registered_pack_devices reads it; nothing here removes a name.
Synchronized<std::set<std::string>>& registry() {
    static Synchronized<std::set<std::string>> names;
    return names;
}

}  // namespace

std::string default_pack_index_url() { return KELVARA_PACK_INDEX_URL; }

void configure_packs(PackManagerConfig config) { *configured().lock() = std::move(config); }

// Returns a copy made under the lock, so a later configure_packs does not change a configuration
// that is already in use.
PackManagerConfig pack_config() {
    const auto stored = configured().lock();
    if (*stored) return **stored;
    PackManagerConfig config;
    config.index_url = default_pack_index_url();
    return config;
}

// pack_path and description_path both go through this check, so neither builds a path from names
// that unsafe_pack_names objects to.
void PackCache::check_names(const std::string& vendor, const std::string& pack, const std::string& version) const {
    const std::string unsafe = packs::unsafe_pack_names(vendor, pack, version);
    if (unsafe.empty()) return;
    throw PackError("The device pack's name cannot be used",
                    "In the CMSIS pack index, " + unsafe + ", so it cannot name a file in the pack cache.",
                    "The index may be damaged. Delete\n    " + index_path.string() + "\nand let Kelvara rebuild it.");
}

// Archives lie in nested folders, vendor/pack/version.pack, while descriptions lie flat in
// data_dir with all three names joined by dots. installed_index depends on both layouts to pair
// them up.
fs::path PackCache::pack_path(const std::string& vendor, const std::string& pack, const std::string& version) const {
    check_names(vendor, pack, version);
    return data_dir / vendor / pack / (version + ".pack");
}

fs::path PackCache::description_path(const PackRef& ref) const {
    check_names(ref.vendor, ref.pack, ref.version);
    return data_dir / (ref.vendor + "." + ref.pack + "." + ref.version + ".pdsc");
}

std::string_view index_state_name(IndexState state) {
    switch (state) {
        case IndexState::Ok: return INDEX_OK;
        case IndexState::Missing: return INDEX_MISSING;
        case IndexState::Unreadable: break;
    }
    return INDEX_UNREADABLE;
}

// Resolves the configuration only: nothing is downloaded, and true does not say that an index or a
// pack is present.
bool packs_available() {
    try {
        load_pack_manager();
        return true;
    } catch (const PackError&) {
        return false;
    }
}

std::string cache_dir() {
    try {
        return load_pack_manager().data_dir.string();
    } catch (const PackError&) {
        return {};
    }
}

// Reading problems are reported through state and not thrown, so that a caller can rebuild the
// index. A PackError still escapes when load_pack_manager refuses the configuration.
OpenedIndex open_index() {
    OpenedIndex opened;
    opened.cache = load_pack_manager();
    const fs::path& path = opened.cache.index_path;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        try {
            opened.index = packs::read_index_file(path);
        } catch (const std::exception& e) {
            logger().warning("The CMSIS pack index at {} could not be read ({}) \u2014 it will be rebuilt",
                             path.string(), exception_repr(e));
            opened.state = IndexState::Unreadable;
            return opened;
        }
    }
    if (!opened.index.empty()) {
        // A file that has bytes but lists no devices counts as Unreadable, so a failed earlier
        // write is not taken for an index that was never downloaded. Without such a file the state
        // is Missing.
        opened.state = IndexState::Ok;
    } else if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0) {
        logger().warning("The CMSIS pack index at {} is present but empty \u2014 it will be rebuilt", path.string());
        opened.state = IndexState::Unreadable;
    } else {
        opened.state = IndexState::Missing;
    }
    return opened;
}

namespace {

char fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Matches a bracket set at pattern[p] ("[abc]", "[!a-z]") against c; gives
// the index after the set, or npos when the bracket does not close (a literal).
std::size_t match_set(const std::string& pattern, std::size_t p, char c, bool& matched) {
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pattern.size() && pattern[i] == '!') {
        negate = true;
        ++i;
    }
    bool hit = false;
    bool first = true;
    // The first flag lets a "]" right after the opening be a member: "[]A]" matches "]" or "A".
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        // A dash makes a range only when a member follows it, so "[A-]" matches "A" or a plain
        // dash. c arrives already folded, hence only the pattern's side is folded here.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (fold(pattern[i]) <= c && c <= fold(pattern[i + 2])) hit = true;
            i += 3;
        } else {
            if (fold(pattern[i]) == c) hit = true;
            ++i;
        }
    }
    if (i >= pattern.size()) return std::string::npos;
    // matched is written only once the closing bracket has been found; on npos the caller must not
    // rely on it.
    matched = hit != negate;
    return i + 1;
}

// Whether the glob matches the whole of name from the given positions;
// "*" by backtracking to the last star only, so the cost stays linear-ish.
bool glob_match(const std::string& pattern, const std::string& name) {
    // p and n walk the pattern and the name. star is the position after the last "*" and star_n is
    // how far into the name that star has reached.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string::npos, star_n = 0;
    while (n < name.size()) {
        const char c = fold(name[n]);
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                star = ++p;
                star_n = n;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++n;
                continue;
            }
            if (pc == '[') {
                bool matched = false;
                const std::size_t next = match_set(pattern, p, c, matched);
                // An unclosed "[" is compared as an ordinary character, and then the pattern
                // advances by one instead of past a set.
                if (next == std::string::npos ? c == '[' : matched) {
                    p = next == std::string::npos ? p + 1 : next;
                    ++n;
                    continue;
                }
            } else if (fold(pc) == c) {
                ++p;
                ++n;
                continue;
            }
        }
        // On a mismatch the last star takes in one more character and matching resumes behind it.
        // For "*AB" against "AAB", the first try fails at the second A, the star takes the first
        // A, and the rest matches. Without a star there is nothing to retry.
        if (star == std::string::npos) return false;
        p = star;
        n = ++star_n;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

PackMatcher::PackMatcher(const std::vector<std::string>& patterns) {
    // Searched anywhere in the name and not anchored at its end: the glob
    // between two stars.
    for (const auto& pattern : patterns) {
        // An empty pattern would become "**" and match every device, so it is left out. A matcher
        // that ends up with no patterns matches nothing.
        if (!pattern.empty()) patterns_.push_back("*" + pattern + "*");
    }
}

bool PackMatcher::operator()(const std::string& device_name) const {
    return std::any_of(patterns_.begin(), patterns_.end(),
                       [&](const std::string& p) { return glob_match(p, device_name); });
}

// Groups the matching devices by vendor, pack and version, so each pack appears once with its
// sorted device list. The index is opened here only when the caller passes none; an empty index or
// an empty pattern list gives an empty result.
std::vector<PackRef> find_packs(const std::vector<std::string>& patterns, const OpenedIndex* opened) {
    OpenedIndex own;
    if (!opened) {
        own = open_index();
        opened = &own;
    }
    if (opened->index.empty()) return {};
    const PackMatcher matches(patterns);
    if (matches.empty()) return {};
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> groups;
    std::set<std::string> refused;
    for (const auto& [name, device] : opened->index.devices()) {
        if (!matches(name)) continue;
        const auto& from = device.from_pack;
        if (from.vendor.empty() || from.pack.empty() || from.version.empty()) continue;
        // Has to come before the grouping: pack_path below throws on such names, and one bad entry
        // would then end the whole search. The set keeps the same complaint from being logged for
        // each device of a pack.
        if (const std::string unsafe = packs::unsafe_pack_names(from.vendor, from.pack, from.version); !unsafe.empty()) {
            if (refused.insert(unsafe).second) logger().warning("A pack in the CMSIS pack index is left out: {}", unsafe);
            continue;
        }
        groups[{from.vendor, from.pack, from.version}].push_back(name);
    }
    std::vector<PackRef> out;
    for (auto& [key, devices] : groups) {
        std::sort(devices.begin(), devices.end());
        PackRef ref{std::get<0>(key), std::get<1>(key), std::get<2>(key), std::move(devices), false};
        std::error_code ec;
        ref.installed = fs::is_regular_file(opened->cache.pack_path(ref), ec);
        out.push_back(std::move(ref));
    }
    // The pack that covers more of the matching devices comes first, and the label settles ties.
    // install_for_patterns relies on this ranking when it takes the first pack that is not
    // installed.
    std::sort(out.begin(), out.end(), [](const PackRef& a, const PackRef& b) {
        if (a.devices.size() != b.devices.size()) return a.devices.size() > b.devices.size();
        return a.label() < b.label();
    });
    return out;
}

// Downloads the index, then opens the written file to decide whether that worked. If each
// description was skipped, the index has no devices and the call throws, although no download
// error reached this point.
void update_pack_index(const PackStageCallback& progress, const PackCache* given) {
    const PackCache cache = given ? *given : load_pack_manager();
    if (progress) progress(INDEX_STAGE);
    logger().info("Downloading the CMSIS pack index from {} (every vendor's descriptions; this takes a while)",
                  cache.index_url);
    const auto start = std::chrono::steady_clock::now();
    try {
        download_descriptions(cache);
    } catch (const PackError&) {
        throw;
    } catch (const std::exception& e) {
        throw_with_cause(download_error(e, "the CMSIS pack index", cache));
    }
    const OpenedIndex fresh = open_index();
    logger().info("CMSIS pack index rebuilt in {:.1f} s: {} devices, state {}", seconds_since(start),
                  fresh.index.size(), index_state_name(fresh.state));
    if (fresh.state != IndexState::Ok) {
        throw PackError("The CMSIS pack index could not be rebuilt",
                        "The download finished but the index it wrote is " +
                            std::string(index_state_name(fresh.state)) +
                            ". Two downloads running at once will do this.",
                        "Try again. If it keeps happening, delete\n    " + fresh.cache.index_path.string() +
                            "\nand let Kelvara rebuild it.");
    }
}

// Either each requested pack is in the cache on return, or a PackError is thrown. Packs fetched
// before a failure stay in the cache, as nothing here removes them.
std::vector<PackRef> install(const std::vector<PackRef>& refs, const PackStageCallback& progress,
                             const PackCache* given) {
    if (refs.empty()) return {};
    PackCache cache = given ? *given : load_pack_manager();
    std::error_code ec;
    // pack_folder reads a pack's address from its description, so descriptions must be in the
    // cache before the downloads start. One that is absent leads to a rebuild of the whole index.
    if (std::any_of(refs.begin(), refs.end(),
                    [&](const PackRef& r) { return !fs::is_regular_file(cache.description_path(r), ec); })) {
        update_pack_index(progress, &cache);
        // The cache is resolved again after the rebuild, so the downloads below use the
        // configuration as it stands now.
        cache = load_pack_manager();
    }
    std::vector<std::string> labels;
    for (const auto& r : refs) labels.push_back(r.label());
    const std::string what = join(labels, ", ");
    if (progress) progress("Downloading " + what);
    logger().info("Downloading CMSIS pack(s) {}", what);
    const auto start = std::chrono::steady_clock::now();
    try {
        for (const auto& r : refs) {
            const std::string folder = pack_folder(cache, r);
            const std::string url = packs::join_url(folder, r.vendor + "." + r.pack + "." + r.version + ".pack");
            // The archive check runs as the callback of the fetch, so a download that is not a
            // usable pack is reported as a failed download and not found out later, during
            // extraction.
            packs::fetch_checked(cache.source(), url, cache.pack_path(r),
                                 [&](const fs::path& file) { packs::check_pack_archive(file, r.label()); });
        }
    } catch (const PackError&) {
        throw;
    } catch (const std::exception& e) {
        throw_with_cause(download_error(e, what, cache));
    }
    std::vector<std::string> missing;
    // A fetch that reports no error is not taken as proof: each file is looked for on disk before
    // the packs are marked as installed.
    for (const auto& r : refs) {
        if (!fs::is_regular_file(cache.pack_path(r), ec)) missing.push_back(r.label());
    }
    if (!missing.empty()) {
        throw PackError("The device pack could not be downloaded",
                        join(missing, ", ") +
                            " was requested from the vendor's server, which reported no error but delivered no file. A "
                            "pack the vendor has withdrawn or moved does this.",
                        "Check the network connection and try again. The pack can also be installed by hand into\n    " +
                            cache.data_dir.string());
    }
    std::vector<PackRef> out = refs;
    std::uintmax_t bytes = 0;
    std::vector<std::string> devices;
    for (auto& r : out) {
        r.installed = true;
        bytes += fs::file_size(cache.pack_path(r), ec);
        devices.insert(devices.end(), r.devices.begin(), r.devices.end());
    }
    logger().info("Installed CMSIS pack(s) {}: {:.1f} MB in {:.1f} s", what, static_cast<double>(bytes) / 1e6,
                  seconds_since(start));
    // Registers the new devices at once, so registered_pack_devices can list them.
    populate_probe_targets(devices);
    return out;
}

// Installs at most one pack per call. An empty result means that each matching pack was already
// installed; finding no match at all throws instead.
std::vector<PackRef> install_for_patterns(const std::vector<std::string>& patterns, const PackStageCallback& progress,
                                          bool refresh) {
    OpenedIndex opened = open_index();
    bool rebuilt = false;
    // A usable index is rebuilt only on request. Otherwise the rebuild has to come before the
    // search, and the index is opened again so that find_packs sees the new content.
    if (opened.state != IndexState::Ok || refresh) {
        logger().info("CMSIS pack index {}{}; looking for {}", index_state_name(opened.state),
                      refresh ? " and a fresh one was asked for" : "", join(patterns, ", "));
        update_pack_index(progress, &opened.cache);
        opened = open_index();
        rebuilt = true;
    }
    const auto found = find_packs(patterns, &opened);
    if (found.empty()) throw no_pack_error(patterns, opened, rebuilt);
    if (std::all_of(found.begin(), found.end(), [](const PackRef& r) { return r.installed; })) {
        logger().info("CMSIS pack already installed: {}", found.front().label());
        // The devices of the best-ranked pack are registered here too, because install, which does
        // so otherwise, is not called on this path.
        populate_probe_targets(found.front().devices);
        return {};
    }
    const auto first = std::find_if(found.begin(), found.end(), [](const PackRef& r) { return !r.installed; });
    const auto start = std::chrono::steady_clock::now();
    auto installed = install({*first}, progress, &opened.cache);
    logger().info("CMSIS pack {} installed in {:.1f} s", first->label(), seconds_since(start));
    return installed;
}

// Returns how many names were new. Starting from an empty set, "STM32F407VG", "stm32f407vg" and ""
// give 1: the second differs only in case and the empty name is skipped.
int populate_probe_targets(const std::vector<std::string>& device_names) {
    int added = 0;
    try {
        const auto names = registry().lock();
        for (const auto& name : device_names) {
            const auto before = names->size();
            if (!name.empty()) names->insert(lower(name));
            // The growth of the set tells a new name from a known one: the difference is 1 or 0.
            added += static_cast<int>(names->size() - before);
        }
    } catch (const std::exception& e) {
        logger().debug("Registering pack devices stopped after {}: {}", added, e.what());
    }
    return added;
}

namespace {

// The devices of every pack in the cache whose description is beside it.
PackIndex installed_index(const PackCache& cache) {
    PackIndex index;
    std::error_code ec;
    for (fs::directory_iterator it(cache.data_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!file.ends_with(".pdsc")) continue;
        try {
            // {vendor}.{pack}.{version}.pdsc beside an installed {vendor}/{pack}/{version}.pack
            const std::string stem = file.substr(0, file.size() - 5);
            const auto first = stem.find('.');
            const auto second = first == std::string::npos ? std::string::npos : stem.find('.', first + 1);
            // Splits at the first two dots, so the version keeps its own:
            // "Vendor.Pack.2.17.1.pdsc" gives Vendor, Pack and 2.17.1. A name with fewer dots does
            // not follow the layout and is passed over.
            if (second == std::string::npos) continue;
            const std::string vendor = stem.substr(0, first);
            const std::string pack = stem.substr(first + 1, second - first - 1);
            const std::string version = stem.substr(second + 1);
            // The index download stores descriptions for packs that were never installed as well;
            // only those with an archive in place count here. pack_path may throw on an odd name,
            // which the catch below limits to this one file.
            if (!fs::is_regular_file(cache.pack_path(vendor, pack, version), ec)) continue;
            for (auto& [name, device] :
                 packs::parse_pack_description(read_text(it->path()), {vendor, pack, version, {}})) {
                index.add(std::move(name), std::move(device));
            }
        } catch (const std::exception& e) {
            logger().debug("The pack description {} could not be read: {}", file, e.what());
        }
    }
    return index;
}

}  // namespace

// Joins the names registered in this process with those of packs found on disk, so packs installed
// in an earlier run count too. The set removes duplicates and leaves the result sorted. If the
// disk cannot be listed, the registered names are still returned.
std::vector<std::string> registered_pack_devices() {
    // Copied under the lock, so the slower scan of the cache works on a private set.
    std::set<std::string> names = *registry().lock();
    try {
        const PackIndex installed = installed_index(load_pack_manager());
        for (const auto& [name, device] : installed.devices()) names.insert(lower(name));
    } catch (const std::exception& e) {
        logger().debug("The installed packs could not be listed: {}", e.what());
    }
    return {names.begin(), names.end()};
}

// Treats a folder as a cache without any configuration, so neither an index address nor a mirror
// is needed. Only data_dir is set, and the index is built from the descriptions whose archives are
// present.
OpenedIndex open_pack_folder(const std::filesystem::path& folder) {
    OpenedIndex opened;
    opened.cache.data_dir = folder;
    opened.index = installed_index(opened.cache);
    opened.state = opened.index.empty() ? IndexState::Missing : IndexState::Ok;
    return opened;
}

// The exact spelling wins. Only if it is absent are the devices searched one by one without regard
// to case, and the first match is returned as a copy.
std::optional<packs::PackDevice> pack_device(const PackIndex& index, const std::string& device_name) {
    if (const auto* exact = index.find(device_name)) return *exact;
    const std::string wanted = lower(device_name);
    for (const auto& [name, device] : index.devices()) {
        if (lower(name) == wanted) return device;
    }
    return std::nullopt;
}

namespace {

// Copies one file out of a pack archive; throws PackError.
void extract_from_pack(const fs::path& pack, const std::string& entry, const fs::path& destination) {
    int error = 0;
    zip_t* archive = zip_open(pack.c_str(), ZIP_RDONLY, &error);
    if (!archive) throw PackError("The device pack cannot be opened", pack.string() + " is not a readable archive");
    // Archive entries use forward slashes while a description may name the file with backslashes.
    // The lookup ignores case for a similar reason: the spelling in the two places may differ.
    std::string wanted = entry;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    zip_file_t* file = zip_fopen(archive, wanted.c_str(), ZIP_FL_NOCASE);
    if (!file) {
        zip_discard(archive);
        throw PackError("The device pack has no flash algorithm file",
                        pack.string() + " does not contain " + wanted + ", which its description names.");
    }
    // The size the archive declares is checked first, and the bytes that
    // actually inflate as they come: a declared size can lie.
    const auto too_large = [&] {
        zip_fclose(file);
        zip_discard(archive);
        return PackError("The device pack's flash algorithm file is too large",
                         fmt::format("{} in {} inflates to more than {} MiB; no flash algorithm is this large.", wanted,
                                     pack.string(), packs::MAX_EXTRACTED_FILE_BYTES >> 20),
                         "The pack is damaged. Delete it and flash the target again to have it installed afresh.");
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, wanted.c_str(), ZIP_FL_NOCASE, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > packs::MAX_EXTRACTED_FILE_BYTES) {
        throw too_large();
    }
    std::string bytes;
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        // Tested before the append, so the buffered bytes never exceed the limit, whatever size
        // the archive declared.
        if (bytes.size() + static_cast<std::size_t>(n) > packs::MAX_EXTRACTED_FILE_BYTES) throw too_large();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    zip_discard(archive);
    // A negative count means that reading or inflating failed. It is tested before the destination
    // is opened, so a damaged entry does not leave a partial file or truncate an existing one.
    if (n < 0) throw PackError("The device pack's flash algorithm cannot be read", pack.string() + ": " + wanted);
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush pushes buffered bytes out, so a full disk shows up here. A stream that never
    // opened fails this test as well, which covers a folder that could not be created.
    if (!out.flush()) throw PackError("The flash algorithm could not be written", destination.string());
}

}  // namespace

// An empty result means the pack data knows no algorithm for the device. Throwing means there is
// one but it cannot be used: the pack is not installed, names no RAM, or its file cannot be
// extracted or read.
std::optional<FlashAlgorithm> pack_flash_algorithm(const OpenedIndex& opened, const std::string& device_name) {
    const auto device = pack_device(opened.index, device_name);
    if (!device || device->algorithms.empty()) return std::nullopt;
    const auto& from = device->from_pack;
    const fs::path pack = opened.cache.pack_path(from.vendor, from.pack, from.version);
    std::error_code ec;
    if (!fs::is_regular_file(pack, ec)) {
        throw PackError("The device pack is not installed",
                        from.vendor + "." + from.pack + " " + from.version + " is not in " + opened.cache.data_dir.string(),
                        "Flash the target again and Kelvara will offer to install it.");
    }
    const auto chosen = std::find_if(device->algorithms.begin(), device->algorithms.end(),
                                     [](const packs::PackAlgorithm& a) { return a.is_default; });
    // The algorithm marked as default is used, else the first listed; the list is known not to be
    // empty here. The reference points into the local device copy, which lives until the end of
    // the function.
    const packs::PackAlgorithm& algorithm = chosen != device->algorithms.end() ? *chosen : device->algorithms.front();
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ram;
    // The algorithm's own RAM counts only when both start and size are given. Otherwise the first
    // memory that has RAM in its name or is writable is taken.
    if (algorithm.ram_start && algorithm.ram_size) ram.emplace(*algorithm.ram_start, *algorithm.ram_size);
    for (const auto& m : device->memories) {
        if (ram) break;
        const bool is_ram = m.name.find("RAM") != std::string::npos || m.access.find('w') != std::string::npos;
        if (is_ram) ram.emplace(m.start, m.size);
    }
    if (!ram) {
        throw PackError("The device pack names no RAM to run the flash algorithm in",
                        device_name + " in " + from.vendor + "." + from.pack + " " + from.version);
    }
    // Taken out beside the pack, under the pack's own folder layout.
    std::string relative = algorithm.file;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path inside = fs::path(relative).lexically_normal();
    // Tested after normalizing, so a climb hidden inside the path shows: "a/../../b" becomes
    // "../b" and is refused. What passes stays below the pack's version folder.
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") {
        throw PackError("The device pack's algorithm path is unsafe", algorithm.file);
    }
    const fs::path file = pack.parent_path() / from.version / inside;
    // The archive is searched with the path as the description gives it, with slashes unified,
    // while the destination uses the normalized form.
    extract_from_pack(pack, relative, file);
    try {
        // At most 64 KiB of RAM is offered to the algorithm: a block of 0x20000 bytes is passed on
        // as 0x10000, and a smaller one in full.
        return flash::read_flash_algorithm(file.string(), ram->first, std::min<std::uint32_t>(ram->second, 0x10000));
    } catch (const std::exception& e) {
        throw PackError("The device pack's flash algorithm cannot be used", exception_repr(e));
    }
}

}  // namespace kelvara
