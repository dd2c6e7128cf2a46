/*
 * Converts layout blobs to Base64 text and back.
 */
#include "ui/main_window/workspace/layout_text.h"

namespace kelvara::ui {

std::string layout_to_text(const QByteArray& blob) { return blob.toBase64().toStdString(); }

std::optional<QByteArray> layout_from_text(const std::string& text) {
    // Without the abort option Qt skips invalid characters and returns altered bytes. Empty text
    // is valid and gives an empty blob.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

}  // namespace kelvara::ui
