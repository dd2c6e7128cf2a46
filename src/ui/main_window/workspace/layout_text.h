#pragma once
// Layout blobs (window geometry, dock states) as the workspace stores them:
// standard Base64 in ASCII text.
#include <QByteArray>

#include <optional>
#include <string>

namespace kelvara::ui {

std::string layout_to_text(const QByteArray& blob);
// The blob of a stored text; absent when the text is not valid Base64.
std::optional<QByteArray> layout_from_text(const std::string& text);

}  // namespace kelvara::ui
