#include "core/packs/pack_fetch.h"

#include <zip.h>

#include <fmt/format.h>

namespace kelvara::packs {
namespace fs = std::filesystem;

bool is_local_url(const std::string& url) {
    return url.starts_with("file:") || url.starts_with("/") || url.find("://") == std::string::npos;
}

namespace {

fs::path local_path(const std::string& url) {
    if (url.starts_with("file://")) return fs::path(url.substr(7));
    if (url.starts_with("file:")) return fs::path(url.substr(5));
    return fs::path(url);
}

}  // namespace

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

void fetch_checked(const PackFetcher& fetcher, const std::string& url, const fs::path& destination,
                   const std::function<void(const fs::path&)>& check) {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    const fs::path part = destination.string() + ".part";
    try {
        if (is_local_url(url) || !fetcher) {
            fetch_local(url, part);
        } else {
            fetcher(url, part);
        }
        if (fs::exists(part, ec)) {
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
        const std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw DownloadError("BadArchive", fmt::format("{} is not a pack archive ({})", label, why));
    }
    bool has_description = false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && !has_description; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        const std::string entry = name ? name : "";
        has_description = entry.ends_with(".pdsc") && entry.find('/') == std::string::npos;
    }
    zip_discard(archive);
    if (!has_description) {
        throw DownloadError("BadArchive", fmt::format("{} is not a pack archive (it holds no pack description)", label));
    }
}

}  // namespace kelvara::packs
