/*
 * Finds out which build of the program is running and describes it as text. A small JSON record is
 * read into a BuildInfo, and a record that is missing or unusable yields a default one instead of
 * an error. The result is kept in a process-wide cache behind a lock, so the file is read again
 * just on request. The version comes from the record or, when running from the build tree, from
 * the project() call in CMakeLists.txt; the summary line joins it with the other known fields.
 */
#include "shared/program/build_info.h"

#include "shared/json/json_read.h"
#include "shared/program/log.h"
#include "shared/program/resources.h"
#include "shared/threading/synchronized.h"

#include <fmt/format.h>
#include <rapidjson/document.h>

#include <fstream>
#include <optional>
#include <algorithm>
#include <cctype>
#include <sstream>

namespace fs = std::filesystem;

namespace kelvara {
namespace {

// The static is created on the first call, so logging does not depend on the order in which
// globals are initialised.
const log::Logger& logger() {
    static const auto l = log::get_logger("shared.build_info");
    return l;
}

std::string trim(std::string_view s) {
    // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
    // whatever the locale.
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A number as Python writes it: integers plainly, other numbers in their
// shortest round-trip form with a ".0" on whole values.
std::string number_text(const rapidjson::Value& v) {
    if (v.IsInt64()) return std::to_string(v.GetInt64());
    if (v.IsUint64()) return std::to_string(v.GetUint64());
    std::string s = fmt::format("{}", v.GetDouble());
    // A double printed as "3" becomes "3.0"; "1.5", "1e+20", "inf" and "nan" each contain one of
    // these characters and stay as they are.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Requires obj to be a JSON object. A missing key, null, boolean, array or object all give an
// empty string, which callers treat as "not given".
std::string text_field(const rapidjson::Value& obj, const char* key) {
    const auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) return {};
    const auto& v = it->value;
    if (v.IsString()) return trim(std::string_view(v.GetString(), v.GetStringLength()));
    if (v.IsNumber()) return number_text(v);
    return {};
}

// Follows Python's idea of truth: zero, null and empty strings or containers are false. A string
// is judged by its length alone, so "false" and "0" count as true.
bool truth(const rapidjson::Value& obj, const char* key) {
    const auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) return false;
    const auto& v = it->value;
    if (v.IsBool()) return v.GetBool();
    if (v.IsNumber()) return v.GetDouble() != 0.0;
    if (v.IsString()) return v.GetStringLength() > 0;
    if (v.IsArray()) return !v.Empty();
    if (v.IsObject()) return v.MemberCount() > 0;
    return false;  // null
}

// A build record is a few hundred bytes; anything much larger is not one.
constexpr std::uintmax_t MAX_BUILD_INFO_BYTES = 1 << 20;

// An empty optional means the record was never read; a default BuildInfo from a failed read counts
// as cached.
Synchronized<std::optional<BuildInfo>> g_cache;

}  // namespace

// Cuts the time off at the 'T' and checks the shape, ten characters with two dashes, not whether
// the rest are digits. Without a 'T' the whole text is tested, so a bare YYYY-MM-DD passes.
std::string BuildInfo::build_date() const {
    const auto t = built_at.find('T');
    const std::string date = built_at.substr(0, t);
    if (date.size() == 10 && std::count(date.begin(), date.end(), '-') == 2) return date;
    return {};
}

std::string BuildInfo::revision() const {
    if (commit_short.empty()) return {};
    return dirty ? commit_short + "-dirty" : commit_short;
}

BuildInfo read_build_info(const fs::path& path) {
    std::error_code ec;
    // A missing record is normal and returns without a warning, unlike the failures below. The
    // error_code overloads keep file system errors from throwing.
    if (!fs::exists(path, ec)) return {};
    const std::string shown = path.string();
    if (!fs::is_regular_file(path, ec)) {
        logger().warning("Could not read {}: {}", shown, "not a regular file");
        return {};
    }
    // On failure file_size returns the largest uintmax_t value, so a size that cannot be
    // determined is refused here as well.
    if (fs::file_size(path, ec) > MAX_BUILD_INFO_BYTES) {
        logger().warning("Could not read {}: {}", shown, "the file is too large for a build record");
        return {};
    }
    // Binary mode leaves line ends untouched, so the offset in a parse warning counts bytes of the
    // file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file ends
    // here too.
    if (!in || !(content << in.rdbuf())) {
        logger().warning("Could not read {}: {}", shown, "the file cannot be opened");
        return {};
    }
    const std::string text = content.str();
    rapidjson::Document doc;
    const auto parsed = parse_json_document(doc, text);
    if (parsed.IsError()) {
        logger().warning("Could not read {}: {} (at offset {})", shown, parsed.reason(), parsed.Offset());
        return {};
    }
    // The field helpers call FindMember, which is valid on objects alone; a root such as [] or 5
    // must stop here.
    if (!doc.IsObject()) {
        logger().warning("{} does not describe a build", shown);
        return {};
    }
    BuildInfo info;
    info.version = text_field(doc, "version");
    info.commit = text_field(doc, "commit");
    info.commit_short = text_field(doc, "commit_short");
    info.built_at = text_field(doc, "built_at");
    info.channel = text_field(doc, "channel");
    info.pipeline = text_field(doc, "pipeline");
    info.platform = text_field(doc, "platform");
    info.dirty = truth(doc, "dirty");
    // Needs commit to be filled first. With no commit either, substr gives an empty string and the
    // short form stays empty.
    if (info.commit_short.empty()) info.commit_short = info.commit.substr(0, SHORT_COMMIT_LEN);
    if (info.channel.empty()) info.channel = std::string(CHANNEL_DEV);
    return info;
}

fs::path build_info_path() { return locate_roots(process_root_inputs()).build_info_file; }

// The cache handle is held while the file is read, so simultaneous first callers cause one read.
// The caller gets a copy and does not depend on the lock afterwards.
BuildInfo build_info(bool refresh) {
    auto cache = g_cache.lock();
    if (refresh || !*cache) *cache = read_build_info(build_info_path());
    return **cache;
}

std::string project_version_from_cmake(std::string_view cmake_text) {
    // The arguments of the first project(...) call, split at white space.
    std::string lower(cmake_text);
    // Lowercasing keeps the length, so offsets found in this copy are valid in cmake_text, from
    // which the arguments are cut with their case intact.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::size_t at = 0;
    while ((at = lower.find("project", at)) != std::string::npos) {
        // Rejects names that merely end in the word, such as my_project(. Names that go on after
        // it, such as project_name(, fail the parenthesis test below.
        const bool word_start = at == 0 || !(std::isalnum(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == '_');
        std::size_t open = at + 7;
        while (open < lower.size() && std::isspace(static_cast<unsigned char>(lower[open]))) ++open;
        if (word_start && open < lower.size() && lower[open] == '(') {
            const std::size_t close = lower.find(')', open);
            // For "project(Demo VERSION 1.2.3)" open is 7 and close is 26, giving the 18
            // characters "Demo VERSION 1.2.3" and the result "1.2.3". Without a closing
            // parenthesis the rest of the text is taken.
            std::istringstream args(std::string(cmake_text.substr(open + 1, close == std::string::npos
                                                                                 ? std::string::npos
                                                                                 : close - open - 1)));
            std::string word;
            while (args >> word) {
                if (word == "VERSION") return (args >> word) ? word : std::string();
            }
            // The first call decides: if it has no VERSION, later ones are not searched.
            return {};
        }
        at += 7;
    }
    return {};
}

// An empty result means the version is unknown; compose_build_summary words it that way.
std::string resolve_app_version(const BuildInfo& info, const Roots& roots) {
    if (!info.version.empty()) return info.version;
    // Only a run from the source tree has no record to ask; an installed
    // package has no other declaration of its own version.
    if (!roots.from_build_tree) return {};
    std::ifstream in(roots.resource_root / "CMakeLists.txt", std::ios::binary);
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    return project_version_from_cmake(content.str());
}

std::string app_version() { return resolve_app_version(build_info(), locate_roots(process_root_inputs())); }

std::string compose_build_summary(const BuildInfo& info, const std::string& version) {
    std::vector<std::string> parts;
    parts.push_back(fmt::format("Kelvara {} ({})", version.empty() ? "unknown version" : version,
                                info.is_release() ? "release" : "development build"));
    // The mark for local changes is attached to the commit, so a dirty build without a commit
    // shows no sign of it.
    if (!info.commit.empty()) parts.push_back("commit " + info.commit + (info.dirty ? "-dirty" : ""));
    if (!info.built_at.empty()) parts.push_back("built " + info.built_at);
    if (!info.platform.empty()) parts.push_back(info.platform);
    if (!info.pipeline.empty()) parts.push_back("pipeline " + info.pipeline);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " \u00b7 ";
        out += parts[i];
    }
    return out;
}

std::string build_summary() { return compose_build_summary(build_info(), app_version()); }

}  // namespace kelvara
