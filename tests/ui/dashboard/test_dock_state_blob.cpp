// The view area's saved layout: header bytes, corner flag, legacy blobs.
#include "ui/dashboard/dock_state_blob.h"

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

// Values are cast to char one at a time, so 0x00 and 0xff can stand among the expected bytes; a
// plain string literal turned into a QByteArray would end at its first NUL.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

TEST(DockStateBlob, EncodesMagicFlagThenState) {
    EXPECT_EQ(encode_dock_state(true, "abc"), bytes({'K', 'V', 'V', '1', 1, 'a', 'b', 'c'}));
    EXPECT_EQ(encode_dock_state(false, "abc"), bytes({'K', 'V', 'V', '1', 0, 'a', 'b', 'c'}));
    // An empty state still gets the five header bytes, which keeps it apart from an empty legacy
    // blob when it is read back.
    EXPECT_EQ(encode_dock_state(false, {}), bytes({'K', 'V', 'V', '1', 0}));
}

struct DecodeCase {
    const char* name;
    QByteArray blob;
    bool flag;
    QByteArray state;
};

TEST(DockStateBlob, DecodesHeaderAndLegacyBlobs) {
    const DecodeCase cases[] = {
        {"flag on", bytes({'K', 'V', 'V', '1', 1, 0x00, 0xff}), true, bytes({0x00, 0xff})},
        {"flag off", bytes({'K', 'V', 'V', '1', 0, 'x'}), false, "x"},
        {"any non-zero flag is on", bytes({'K', 'V', 'V', '1', 2, 'x'}), true, "x"},
        {"flag 0xff is on", bytes({'K', 'V', 'V', '1', 0xff}), true, {}},
        {"header without state", bytes({'K', 'V', 'V', '1', 1}), true, {}},
        {"legacy toolkit state", bytes({0x00, 0x00, 0x00, 0xff, 0x00}), false, bytes({0x00, 0x00, 0x00, 0xff, 0x00})},
        {"empty is legacy", {}, false, {}},
        {"shorter than the magic", "KVV", false, "KVV"},
        {"lower-case magic is legacy", "kvv1\x01xyz", false, "kvv1\x01xyz"},
        {"magic further in is legacy", "xKVV1\x01", false, "xKVV1\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DockStateBlob out = decode_dock_state(c.blob);
        EXPECT_EQ(out.right_owns_corners, c.flag);
        EXPECT_EQ(out.toolkit_state, c.state);
    }
}

TEST(DockStateBlob, BareMagicIsAnError) {
    // Four bytes match the magic but leave no flag byte after it, so this counts as a cut-off
    // header; one byte fewer, "KVV", is still taken as legacy state.
    EXPECT_THROW(decode_dock_state("KVV1"), DockStateError);
}

TEST(DockStateBlob, RoundTripKeepsStateBytes) {
    QByteArray state;
    // Running from 0 to 255 puts a NUL and the magic's own characters inside the state, so a
    // decoder that stopped early or searched for the magic would be caught.
    for (int i = 0; i < 256; ++i) state.append(char(i));
    for (bool flag : {false, true}) {
        const DockStateBlob out = decode_dock_state(encode_dock_state(flag, state));
        EXPECT_EQ(out.right_owns_corners, flag);
        EXPECT_EQ(out.toolkit_state, state);
    }
}

}  // namespace
}  // namespace kelvara::ui
