#pragma once
// Getting a pack file onto disk: the fetcher seam (the network one is the
// application's; a local mirror folder and file URLs are served here), the
// download failure that names its kind, and the checks a fetched file must
// pass before it takes its place in the cache.
#include "shared/program/errors.h"
#include "shared/program/kind_named.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kelvara::packs {

// A failed fetch or a fetched file that is not what it should be.
// Kinds: "HTTPError", "IncompleteDownload", "BadArchive", "BadDescription",
// "NetworkError", "FileNotFound", "UnsafeAddress" (an address that may not be
// read), "UnsafeName" (a name from an index or a description that is no plain
// name).
class DownloadError : public Error, public KindNamed {
public:
    DownloadError(std::string kind, const std::string& text) : Error(text), kind_(std::move(kind)) {}
    std::string kind_name() const override { return kind_; }

private:
    std::string kind_;
};

// Writes what the URL names into destination (created or replaced); throws
// on any failure. Blocks.
using PackFetcher = std::function<void(const std::string& url, const std::filesystem::path& destination)>;

// Where files may be fetched from: web addresses through the fetcher (https,
// or plain http to this machine), and local files only inside the one folder
// the user chose as the mirror. An address taken from an index or a
// description is never read as a local path.
struct FetchSource {
    PackFetcher fetcher;
    std::filesystem::path local_folder;  // empty: no local file may be read
};

// Whether the URL names a local file (a file: URL or a plain path).
bool is_local_url(const std::string& url);
// Throws DownloadError "UnsafeAddress" naming the address when the source
// may not read it.
void check_address(const FetchSource& source, const std::string& url);
// Copies a local file; throws DownloadError "FileNotFound".
void fetch_local(const std::string& url, const std::filesystem::path& destination);

// Joins a folder URL (or path) and a file name.
std::string join_url(const std::string& folder, const std::string& name);

// Checks the address, fetches into a ".part" file beside destination, runs
// check on it and only then renames it into place; a failure leaves nothing
// behind.
void fetch_checked(const FetchSource& source, const std::string& url, const std::filesystem::path& destination,
                   const std::function<void(const std::filesystem::path&)>& check);

// The most a pack may inflate to, summed over its members (the largest
// vendor packs hold a few hundred MB), and the most one file taken out of it
// may (a flash algorithm is a few kB).
inline constexpr std::uint64_t MAX_PACK_INFLATED_BYTES = std::uint64_t{4} << 30;
inline constexpr std::uint64_t MAX_EXTRACTED_FILE_BYTES = std::uint64_t{16} << 20;

// A pack is a ZIP archive holding its description (any .pdsc at its top
// level) whose members together inflate to at most MAX_PACK_INFLATED_BYTES
// and, beyond 64 MiB, to at most a hundred times the archive's own size (a
// pack compresses a few times over; an archive bomb a thousand times).
// Throws DownloadError "BadArchive" naming the file.
void check_pack_archive(const std::filesystem::path& file, const std::string& label);

}  // namespace kelvara::packs
