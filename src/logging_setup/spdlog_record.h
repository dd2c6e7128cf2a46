#pragma once
// The line record of one spdlog message, as both sinks format it.
#include "logging_setup/line_format.h"
#include "shared/program/log.h"

#include <spdlog/details/log_msg.h>

namespace kelvara::logging_setup {

inline LineRecord line_record_of(const spdlog::details::log_msg& msg) {
    LineRecord r;
    r.wall_time = to_wall_seconds(msg.time);
    r.level = static_cast<int>(log::from_spdlog(msg.level));
    r.logger = std::string_view(msg.logger_name.data(), msg.logger_name.size());
    r.message = std::string_view(msg.payload.data(), msg.payload.size());
    r.exc_text = log::current_exception_text();
    return r;
}

}  // namespace kelvara::logging_setup
