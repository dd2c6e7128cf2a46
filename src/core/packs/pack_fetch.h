#pragma once
// Getting a pack file onto disk: the fetcher seam (the network one is the
// application's; a local mirror folder and file URLs are served here), the
// download failure that names its kind, and the checks a fetched file must
// pass before it takes its place in the cache.
#include "shared/errors.h"
#include "shared/kind_named.h"

#include <filesystem>
#include <functional>
#include <string>

namespace kelvara::packs {

// A failed fetch or a fetched file that is not what it should be.
// Kinds: "HTTPError", "IncompleteDownload", "BadArchive", "BadDescription",
// "NetworkError", "FileNotFound".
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

// Whether the URL names a local file (a file: URL or a plain path).
bool is_local_url(const std::string& url);
// Copies a local file; throws DownloadError "FileNotFound".
void fetch_local(const std::string& url, const std::filesystem::path& destination);

// Joins a folder URL (or path) and a file name.
std::string join_url(const std::string& folder, const std::string& name);

// Fetches into a ".part" file beside destination, runs check on it and only
// then renames it into place; a failure leaves nothing behind.
void fetch_checked(const PackFetcher& fetcher, const std::string& url, const std::filesystem::path& destination,
                   const std::function<void(const std::filesystem::path&)>& check);

// A pack is a ZIP archive holding its description (any .pdsc at its top
// level). Throws DownloadError "BadArchive" naming the file.
void check_pack_archive(const std::filesystem::path& file, const std::string& label);

}  // namespace kelvara::packs
