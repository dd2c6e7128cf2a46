/*
 * Brings a pack file onto disk from a web address or the local mirror folder, and gives it its
 * final name only once the caller's check has passed. fetch_checked drives the sequence:
 * check_address decides whether the source may read the address, fetch_local or the source's
 * fetcher writes the ".part" file, the check looks at it, and a rename puts it in place.
 * check_address and fetch_checked both route by is_local_url, so an address is vetted by the rule
 * for the way it will be read. check_pack_archive can serve as the check once a label is bound to
 * it.
 */
#include "core/packs/pack_fetch.h"

#include "shared/program/web_address.h"

#include <zip.h>

#include <fmt/format.h>

#include <algorithm>

namespace kelvara::packs {
namespace fs = std::filesystem;

namespace {

// Packs of any size may inflate this far; beyond it, at most this many times
// their own size.
constexpr std::uint64_t MIN_INFLATION_CAP_BYTES = std::uint64_t{64} << 20;
constexpr std::uint64_t MAX_INFLATION_RATIO = 100;

}  // namespace

// Text without "://" counts as local too, so "packs/a.pdsc" is a path and falls under the mirror
// folder rule rather than the web rule.
bool is_local_url(const std::string& url) {
    return url.starts_with("file:") || url.starts_with("/") || url.find("://") == std::string::npos;
}

namespace {

fs::path local_path(const std::string& url) {
    if (url.starts_with("file://")) return fs::path(url.substr(7));
    if (url.starts_with("file:")) return fs::path(url.substr(5));
    return fs::path(url);
}

// Whether path lies inside folder, once both are made absolute and free of
// "." and ".." (links followed where they exist).
bool inside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec || f.empty()) return false;
    // Compares whole path components, not characters: with folder /mirror, /mirror/a.pack uses up
    // every component of the folder and is inside, while /mirror2/a.pack differs at the first
    // name. The folder itself does not count as inside.
    const auto [end, _] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return end == f.end() && p != f;
}

}  // namespace

void check_address(const FetchSource& source, const std::string& url) {
    if (is_local_url(url)) {
        // An empty folder means no local reading at all, so it is refused here before inside()
        // could resolve it against the current directory.
        if (source.local_folder.empty()) {
            throw DownloadError("UnsafeAddress",
                                fmt::format("\"{}\" is a local path, and only the pack mirror folder is read from disk", url));
        }
        if (!inside(local_path(url), source.local_folder)) {
            throw DownloadError("UnsafeAddress", fmt::format("\"{}\" lies outside the pack mirror folder {}", url,
                                                             source.local_folder.string()));
        }
        return;
    }
    if (const std::string problem = web_address_problem(url); !problem.empty()) {
        throw DownloadError("UnsafeAddress", fmt::format("\"{}\" {}; packs are fetched over https only", url, problem));
    }
}

// Does not look at the mirror folder itself; fetch_checked calls check_address first. A directory
// is refused as "FileNotFound" like a missing file, and an existing destination is overwritten.
void fetch_local(const std::string& url, const fs::path& destination) {
    const fs::path source = local_path(url);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) throw DownloadError("FileNotFound", source.string() + " does not exist");
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) throw DownloadError("FileNotFound", fmt::format("{} could not be copied: {}", source.string(), ec.message()));
}

std::string join_url(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void fetch_checked(const FetchSource& source, const std::string& url, const fs::path& destination,
                   const std::function<void(const fs::path&)>& check) {
    check_address(source, url);
    std::error_code ec;
    // An error here is not reported at once; a folder that could not be made shows up when the
    // part file is written.
    fs::create_directories(destination.parent_path(), ec);
    const fs::path part = destination.string() + ".part";
    try {
        if (is_local_url(url)) {
            fetch_local(url, part);
        } else if (source.fetcher) {
            source.fetcher(url, part);
        } else {
            throw DownloadError("NetworkError", "this build has no way to fetch " + url);
        }
        if (fs::exists(part, ec)) {
            // The check sees the part file, so when it throws, a file already at destination stays
            // untouched and the handler below removes the part.
            if (check) check(part);
            fs::rename(part, destination, ec);
            if (ec) throw DownloadError("FileNotFound", fmt::format("{} could not be moved into place: {}",
                                                                    destination.string(), ec.message()));
        }
    } catch (...) {
        fs::remove(part, ec);
        throw;
    }
}

void check_pack_archive(const fs::path& file, const std::string& label) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        // The text is copied into a string because it belongs to ze, which zip_error_fini
        // releases.
        const std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw DownloadError("BadArchive", fmt::format("{} is not a pack archive ({})", label, why));
    }
    bool has_description = false;
    std::uint64_t inflated = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        const std::string entry = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
        has_description = has_description || (entry.ends_with(".pdsc") && entry.find('/') == std::string::npos);
        // These are the sizes the archive declares; nothing is unpacked. Each is cut to one byte
        // over the limit, which keeps huge declared sizes from wrapping the sum while a single
        // oversized member still exceeds any cap.
        if (st.valid & ZIP_STAT_SIZE) inflated += std::min<std::uint64_t>(st.size, MAX_PACK_INFLATED_BYTES + 1);
    }
    zip_discard(archive);
    if (!has_description) {
        throw DownloadError("BadArchive", fmt::format("{} is not a pack archive (it holds no pack description)", label));
    }
    // One that would inflate far beyond what it compresses to is made to
    // exhaust the disk or the memory of whatever unpacks it.
    std::error_code ec;
    const std::uint64_t packed = fs::file_size(file, ec);
    // A 100 kB pack may inflate to 64 MiB, a 10 MiB pack to 1000 MiB, and a 100 MiB pack to 4 GiB,
    // since a hundred times its size would pass the overall limit.
    const std::uint64_t cap =
        std::min(MAX_PACK_INFLATED_BYTES, std::max(MIN_INFLATION_CAP_BYTES, packed * MAX_INFLATION_RATIO));
    if (inflated > cap) {
        throw DownloadError("BadArchive", fmt::format("{} is not a pack archive: its {} bytes would inflate to more than "
                                                      "{} bytes, more than any pack does",
                                                      label, packed, cap));
    }
}

}  // namespace kelvara::packs
