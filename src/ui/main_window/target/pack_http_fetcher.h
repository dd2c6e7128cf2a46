#pragma once
// Fetching pack files over HTTP(S) for the device-pack cache: one blocking
// download into a file on the calling thread (a worker's), with a limit on
// connecting and on a transfer that stalls, so a machine without internet
// access gets an error instead of an endless wait.
#include "core/packs/pack_fetch.h"

#include <filesystem>
#include <string>

namespace kelvara::ui {

// Throws packs::DownloadError: "HTTPError" for an error status, "IncompleteDownload"
// when fewer bytes arrive than announced, "NetworkError" for anything else.
void fetch_over_http(const std::string& url, const std::filesystem::path& destination, int stall_timeout_ms);

inline constexpr int PACK_STALL_TIMEOUT_MS = 30000;
packs::PackFetcher http_pack_fetcher(int stall_timeout_ms = PACK_STALL_TIMEOUT_MS);

}  // namespace kelvara::ui
