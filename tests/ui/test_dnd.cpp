// Drag payloads (bytes on the wire and their decoding), the drop-zone
// classification, and the pill picture that follows the pointer.
#include "ui/common/dnd.h"
#include "ui/dashboard/panel_drag.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>

#include <memory>

namespace kelvara::ui {
namespace {

// Takes the bytes as they are, past the encoders, so that a decoder can be fed blank lines, extra
// fields or a foreign type. The caller owns the result and must keep it while a decoder reads the
// plain pointer.
std::unique_ptr<QMimeData> raw(const QString& type, const QByteArray& bytes) {
    auto data = std::make_unique<QMimeData>();
    data->setData(type, bytes);
    return data;
}

TEST(DragPayloads, BytesWrittenAndRead) {
    const std::unique_ptr<QMimeData> two(encode_channel_ids({"a", "b"}));
    EXPECT_EQ(two->data(CHANNEL_MIME), QByteArray("a\nb"));
    EXPECT_EQ(two->formats(), QStringList{CHANNEL_MIME});
    // Blank entries are dropped: "a\n\nb\n" splits into a, nothing, b, nothing, and a and b are
    // left.
    EXPECT_EQ(decode_channel_ids(raw(CHANNEL_MIME, "a\n\nb\n").get()), (QStringList{"a", "b"}));
    EXPECT_TRUE(decode_channel_ids(raw(CHANNEL_MIME, "\n\n").get()).isEmpty());
    // A null and an empty QByteArray compare equal, so this holds whether or not the format is
    // set.
    EXPECT_EQ(std::unique_ptr<QMimeData>(encode_channel_ids({}))->data(CHANNEL_MIME), QByteArray());
    EXPECT_EQ(decode_symbol_names(std::unique_ptr<QMimeData>(encode_symbol_names({"m.x", "arr[3]"})).get()),
              (QStringList{"m.x", "arr[3]"}));

    // Title and kind keep their places when left out, hence two newlines after the id.
    EXPECT_EQ(std::unique_ptr<QMimeData>(encode_instrument("i1"))->data(INSTRUMENT_MIME), QByteArray("i1\n\n"));
    EXPECT_EQ(std::unique_ptr<QMimeData>(encode_instrument("i1", "Plot 1", "plot"))->data(INSTRUMENT_MIME),
              QByteArray("i1\nPlot 1\nplot"));
    // Fields go by position: missing ones at the end come out empty, a fourth is ignored, and an
    // empty id does not stop title and kind from being read. In the last row the literal is broken
    // before "e" because the hex escape \x9f would otherwise take that letter as a further digit.
    struct Case {
        QByteArray bytes;
        QString id, title, kind;
    } cases[] = {
        {"i1", "i1", "", ""},
        {"i1\nPlot 1\nplot", "i1", "Plot 1", "plot"},
        {"i1\nPlot 1\nplot\nextra", "i1", "Plot 1", "plot"},
        {"\nT\nxy", "", "T", "xy"},
        {"Gr\xc3\xb6\xc3\x9f" "e\nM\xc3\xbc", "Gr\u00f6\u00dfe", "M\u00fc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const auto data = raw(INSTRUMENT_MIME, c.bytes);
        const InstrumentPayload p = decode_instrument(data.get());
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.kind, c.kind);
        // The short form must agree with the full decoder on the same bytes, the empty id
        // included.
        EXPECT_EQ(decode_instrument_id(data.get()), c.id);
    }

    const std::unique_ptr<QMimeData> panel(encode_panel("dashdock_d1"));
    EXPECT_EQ(panel->data(PANEL_MIME), QByteArray("dashdock_d1"));
    EXPECT_EQ(decode_panel(panel.get()), "dashdock_d1");

    // An absent type is no payload, whichever other type the drag carries.
    const auto other = raw("text/plain", "x");
    EXPECT_TRUE(decode_channel_ids(other.get()).isEmpty());
    EXPECT_TRUE(decode_symbol_names(other.get()).isEmpty());
    EXPECT_TRUE(decode_instrument_id(other.get()).isEmpty());
    EXPECT_TRUE(decode_instrument(other.get()).id.isEmpty());
    EXPECT_TRUE(decode_panel(other.get()).isEmpty());
    EXPECT_TRUE(decode_panel(nullptr).isEmpty());
}

// The rows fix the arithmetic. At a height of 110 a band of 56 would be 0.51 of the dock, so it is
// cut to 0.45: y 40 (0.36) is top, y 50 (0.4545) is not. From the last row, (109 - 60) / 110 =
// 0.445 is still bottom. At 160 the band gives 56 / 160 = 0.35, and a point exactly on the limit
// is already "tab". At 300 it gives 0.19, so 0.3 holds. In the corner 10 / 400 is less than 10 /
// 300, so left wins.
TEST(DropZone, BandsAndTieBreaks) {
    struct Case {
        const char* name;
        QRect rect;
        QPoint point;
        int band;
        const char* zone;
    } cases[] = {
        {"short dock, top band widened to 45 %", {0, 0, 400, 110}, {200, 40}, 56, "top"},
        {"short dock, middle", {0, 0, 400, 110}, {200, 50}, 56, "tab"},
        {"short dock, bottom band", {0, 0, 400, 110}, {200, 60}, 56, "bottom"},
        {"160 high: band fraction 0.35", {0, 0, 400, 160}, {200, 55}, 56, "top"},
        {"160 high: just past the band", {0, 0, 400, 160}, {200, 56}, 56, "tab"},
        {"300 high: band changes nothing", {0, 0, 400, 300}, {200, 89}, 56, "top"},
        {"300 high: at the fraction", {0, 0, 400, 300}, {200, 90}, 56, "tab"},
        {"left band", {0, 0, 400, 300}, {119, 150}, 0, "left"},
        {"left band ends at 30 %", {0, 0, 400, 300}, {120, 150}, 0, "tab"},
        {"right band counts from the last column", {0, 0, 400, 300}, {300, 150}, 0, "right"},
        {"corner resolves to the deeper side", {0, 0, 400, 300}, {10, 10}, 0, "left"},
        {"offset rectangle", {100, 50, 400, 300}, {110, 200}, 0, "left"},
        {"outside wins that side", {0, 0, 400, 300}, {200, -5}, 0, "top"},
        {"zero width", {0, 0, 0, 300}, {0, 0}, 0, "fill"},
        {"zero height", {0, 0, 400, 0}, {5, 5}, 56, "fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drop_zone(c.rect, c.point, 0.3, c.band), QString::fromLatin1(c.zone));
    }
}

TEST(DragGhost, LabelsGlyphsAndDevicePixels) {
    EXPECT_EQ(instrument_icon("plot"), QString::fromUtf8("\xF0\x9F\x93\x88"));
    EXPECT_EQ(instrument_icon("xy"), QString(QChar(0x2058)));
    EXPECT_EQ(instrument_icon("panel"), QString(QChar(0x25A4)));
    for (const char* kind : {"table", "fft", "digital", "spectrogram", "histogram", ""}) {
        EXPECT_EQ(instrument_icon(kind), QString(QChar(0x25A6))) << kind;
    }
    // One symbol is shown by what follows its last dot; several are shown as a count.
    EXPECT_EQ(symbol_ghost_label({"motor.speed"}), "speed");
    EXPECT_EQ(symbol_ghost_label({"arr[3]"}), "arr[3]");
    EXPECT_EQ(symbol_ghost_label({"a", "b"}), "2 variables");

    // An empty title leaves the glyph alone: the pill is just as wide.
    const QFontMetrics fm(QGuiApplication::font());
    // "fft" has no glyph of its own, so the expected width below is measured with the shared
    // 0x25A6.
    const QPixmap glyph_only = make_instrument_ghost("", "fft");
    const qreal ratio = glyph_only.devicePixelRatio();
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(ratio, screen ? screen->devicePixelRatio() : 1.0);
    const int width = fm.horizontalAdvance(QString(QChar(0x25A6))) + 20;
    const int height = fm.height() + 12;
    // A pixmap's width is in device pixels, cut to a whole number: 35 logical pixels at a ratio of
    // 1.5 give 52. The hotspot goes back to logical pixels, 52 / 1.5 / 2, and is cut to 17.
    EXPECT_EQ(glyph_only.width(), int(width * ratio));
    EXPECT_EQ(glyph_only.height(), int(height * ratio));
    EXPECT_EQ(ghost_hotspot(glyph_only), QPoint(int(glyph_only.width() / ratio / 2), int(glyph_only.height() / ratio / 2)));

    // Transparent outside the rounded pill, the highlight colour inside.
    const QImage image = make_instrument_ghost("Plot 1", "plot").toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Only the opacity is compared, so the check holds for whatever highlight colour the palette
    // has.
    const QColor inside = image.pixelColor(3, image.height() / 2);
    EXPECT_GT(inside.alpha(), 200);
}

}  // namespace
}  // namespace kelvara::ui
