#pragma once
// The saved layout of the view area: a four-byte magic, one corner-flag byte,
// then the toolkit's own main-window state. Blobs without the magic come from
// older workspaces and are all toolkit state.
#include "shared/program/errors.h"

#include <QByteArray>

namespace kelvara::ui {

inline constexpr char DOCK_STATE_MAGIC[] = "KVV1";
inline constexpr int DOCK_STATE_MAGIC_LEN = 4;
inline constexpr int DOCK_STATE_HEADER_LEN = 5;

// A blob that carries the magic but not the flag byte after it.
class DockStateError : public ValueError {
public:
    using ValueError::ValueError;
};

struct DockStateBlob {
    bool right_owns_corners = false;
    QByteArray toolkit_state;
};

// Magic, flag byte (1 or 0), then the toolkit state.
QByteArray encode_dock_state(bool right_owns_corners, const QByteArray& toolkit_state);

// Splits a blob: with the magic, any non-zero byte 4 sets the flag and the
// state is bytes 5 onwards; any other blob (empty and short ones included) is
// legacy toolkit state with the flag off. Throws DockStateError for a blob of
// exactly the magic.
DockStateBlob decode_dock_state(const QByteArray& blob);

}  // namespace kelvara::ui
