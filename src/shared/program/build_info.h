#pragma once
// The build record ("build_info.json") the build writes into the
// installation, and the version and one-line build identification that the
// log, the About window and support requests carry.
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvara {

inline constexpr std::string_view BUILD_INFO_FILE = "build_info.json";
inline constexpr std::string_view CHANNEL_RELEASE = "release";
inline constexpr std::string_view CHANNEL_DEV = "dev";
inline constexpr std::size_t SHORT_COMMIT_LEN = 7;

// Every text field is optional: empty means absent.
struct BuildInfo {
    std::string version;
    std::string commit;
    std::string commit_short;
    std::string built_at;
    std::string channel{CHANNEL_DEV};
    std::string pipeline;
    std::string platform;
    bool dirty = false;

    // Only a build of the release channel.
    bool is_release() const { return channel == CHANNEL_RELEASE; }
    // The date part of built_at ("2025-03-01"), or empty when it does not look like one.
    std::string build_date() const;
    // commit_short, plus "-dirty" when dirty; empty without a commit.
    std::string revision() const;

    friend bool operator==(const BuildInfo&, const BuildInfo&) = default;
};

// The record of one file. Never fails: a missing file gives the default
// record silently; an unreadable or malformed one gives it with a warning.
BuildInfo read_build_info(const std::filesystem::path& path);

// The installation's record, read once per process (thread-safe); `refresh`
// reads it again.
BuildInfo build_info(bool refresh = false);
std::filesystem::path build_info_path();

// The program's version: the record's, else (run from the source tree) the
// version the project declares in its top-level CMakeLists.txt, else empty.
std::string app_version();
// "Kelvara 1.4.0 (release) · commit <full>-dirty · built <time> · <platform> · pipeline <run>".
std::string build_summary();

struct Roots;
// app_version and build_summary for a given record and layout.
std::string resolve_app_version(const BuildInfo& info, const Roots& roots);
std::string compose_build_summary(const BuildInfo& info, const std::string& version);

// The version declared by `project(... VERSION x)` in a CMakeLists.txt text, or empty.
std::string project_version_from_cmake(std::string_view cmake_text);

}  // namespace kelvara
