#pragma once
// Reads a network reply's body up to a byte limit.
#include <cstddef>
#include <string>

class QNetworkReply;

namespace kelvara::ui {

// Waits until `reply` finishes, appending at most `limit` bytes of its body
// to `body`. Reaching the limit before the reply has ended aborts the
// transfer (callers ask for one byte past what they accept, to tell an
// oversized reply). True when the transfer was cut off at the limit.
bool read_capped_reply(QNetworkReply& reply, std::string& body, std::size_t limit);

}  // namespace kelvara::ui
