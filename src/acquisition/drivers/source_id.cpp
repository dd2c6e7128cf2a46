/*
 * Sorts source ids by the probe prefix and extracts the unique id that follows it.
 */
#include "acquisition/drivers/source_id.h"

#include "shared/program/errors.h"

namespace kelvara::acquisition::drivers {

bool is_probe_source(std::string_view source_id) { return source_id.starts_with(PROBE_PREFIX); }

std::optional<std::string> probe_unique_id(std::string_view source_id) {
    if (!is_probe_source(source_id)) {
        const std::string shown = source_id.empty() ? std::string("no source") : std::string(source_id);
        throw ValueError(shown + " is not a debug probe");
    }
    if (source_id.size() == PROBE_PREFIX.size()) return std::nullopt;
    // "swd:adapter-1a2b3c4d" loses its four-character prefix here and comes back as
    // "adapter-1a2b3c4d".
    return std::string(source_id.substr(PROBE_PREFIX.size()));
}

}  // namespace kelvara::acquisition::drivers
