#pragma once
// What a problem or crash report may say about this installation: twelve
// named texts, shown to the user before sending and carried by every
// diagnostics archive as "diagnostics.json". Nothing here reads the
// environment, a credential or a file outside the program's own.
#include "shared/json/json_value.h"

#include <string>
#include <utility>
#include <vector>

namespace kelvara::diagnostics {

inline constexpr const char* NOT_AVAILABLE = "not available";

struct DiagnosticsPreview {
    std::string app_version;
    std::string build_channel;
    std::string build_commit;
    std::string os_name;
    std::string os_release;
    std::string os_architecture;
    std::string runtime_version;
    std::string qt_version;
    std::string target_probe;
    std::string target_core;
    std::string target_device;
    std::string firmware_build_id;

    // The twelve keys in order, empty values included.
    JsonValue::Object as_dict() const;
    // (label, value) in order; an empty value reads "not available".
    std::vector<std::pair<std::string, std::string>> rows() const;
};

// Reads every source live at each call; the target fields are the caller's.
DiagnosticsPreview build_diagnostics_preview(const std::string& target_probe = {}, const std::string& target_core = {},
                                             const std::string& target_device = {},
                                             const std::string& firmware_build_id = {});

// Every absolute path in running text ("/opt/w/fw.elf", "C:\w\fw.elf", the
// path of a file: URL) reduced to its last part behind "<path>/"
// ("<path>/fw.elf"): the folders it lies in are left out. Web addresses and
// relative paths are left as they are.
std::string reduce_absolute_paths(const std::string& text);

// Takes the user's home folder, the user name and every other folder out of
// texts copied into an archive (log tails, error texts): the home folder
// becomes "~", any other absolute path is reduced as above, and the user
// name, where it stands as a word of its own, becomes "<user>".
class PrivacyScrubber {
public:
    PrivacyScrubber(std::string home, std::string user) : home_(std::move(home)), user_(std::move(user)) {}
    // This process's home folder and user name.
    static PrivacyScrubber current();
    std::string apply(const std::string& text) const;

    const std::string& home() const { return home_; }

private:
    std::string home_;
    std::string user_;
};

// Archive JSON: two-blank indentation, one key per line, keys sorted by code
// point, non-ASCII characters as \u escapes, "[]" for an empty list, no
// final newline.
std::string archive_json_text(const JsonValue& value);

}  // namespace kelvara::diagnostics
