#pragma once
// The HTTP client of the update check: one blocking GET on the calling
// thread (a worker's) with Qt Network, TLS verified by the platform,
// redirects followed (never from https down to http), the time-out applied to
// connecting and to every pause between reads, and the body cut off one byte
// past the read limit.
#include "core/product/update_check.h"

namespace kelvara::ui {

update_check::HttpReply http_get_release(const std::string& url, double timeout_s, std::size_t read_limit);
update_check::HttpGet http_release_getter();

}  // namespace kelvara::ui
