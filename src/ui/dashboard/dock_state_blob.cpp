/*
 * Packs the corner flag and the toolkit's layout state into one byte array and splits it again.
 */
#include "ui/dashboard/dock_state_blob.h"

namespace kelvara::ui {

QByteArray encode_dock_state(bool right_owns_corners, const QByteArray& toolkit_state) {
    QByteArray blob;
    blob.reserve(DOCK_STATE_HEADER_LEN + toolkit_state.size());
    blob.append(DOCK_STATE_MAGIC, DOCK_STATE_MAGIC_LEN);
    blob.append(char(right_owns_corners ? 1 : 0));
    blob.append(toolkit_state);
    return blob;
}

DockStateBlob decode_dock_state(const QByteArray& blob) {
    const QByteArray magic(DOCK_STATE_MAGIC, DOCK_STATE_MAGIC_LEN);
    if (!blob.startsWith(magic)) return {false, blob};
    // The magic has matched, so the blob holds at least 4 bytes; fewer than 5 leaves no byte 4 to
    // read as the flag.
    if (blob.size() < DOCK_STATE_HEADER_LEN) {
        throw DockStateError("The saved panel layout is truncated: it ends before its corner flag.");
    }
    return {blob.at(DOCK_STATE_MAGIC_LEN) != 0, blob.mid(DOCK_STATE_HEADER_LEN)};
}

}  // namespace kelvara::ui
