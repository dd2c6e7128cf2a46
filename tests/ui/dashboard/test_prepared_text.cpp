// A prepared text lands on the same pixels as QPainter::drawText with the
// same rectangle and alignment, and the caches hand back what they made.
#include "ui/dashboard/widgets/common/prepared_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace kelvara::ui {
namespace {

// Starts from opaque white, so two renderings can differ only by the text painted on them.
QImage blank() {
    QImage img(240, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
}

// Paints each text twice on equal blanks, once with drawText and once prepared, and compares the
// images exactly. Fractional rectangles, such as x 10.25 or y 30.6, check that both ways round
// positions alike.
TEST(PreparedText, DrawsWhereDrawTextDraws) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    QFont big = QApplication::font();
    big.setPointSizeF(big.pointSizeF() * 1.7);
    struct Case {
        QString text;
        QRectF rect;
        int flags;
    };
    // Rectangles the texts fit (drawText clips a text that does not).
    const Case cases[] = {
        {QStringLiteral("0.0"), {3, 2, 60, 28}, Qt::AlignHCenter | Qt::AlignTop},
        {QStringLiteral("12 (IDLE)"), {10.25, 7.5, 101.5, 27}, Qt::AlignCenter},
        {QStringLiteral("g_member_1\u2026name"), {5, 0, 230, 30}, Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("ms"), {100.5, 4, 40, 26}, Qt::AlignRight | Qt::AlignTop},
        {QStringLiteral("0x1F"), {40.7, 3.3, 53.1, 25}, Qt::AlignCenter},
        {QStringLiteral("7"), {20, 30.6, 30, 24.2}, Qt::AlignRight | Qt::AlignVCenter},
    };
    for (const QFont& font : {QApplication::font(), bold, big}) {
        for (const Case& c : cases) {
            QImage plain = blank();
            QImage prepared = blank();
            {
                // The block ends the painter, so painting is finished before the image is
                // compared.
                QPainter p(&plain);
                p.setFont(font);
                p.drawText(c.rect, c.flags, c.text);
            }
            {
                QPainter p(&prepared);
                p.setFont(font);
                draw_prepared(p, c.rect, c.flags, prepare_text(c.text, font));
            }
            const PreparedText text = prepare_text(c.text, font);
            // Guards the table: in a font that outgrows the rectangle, clipping by drawText would
            // spoil the comparison.
            ASSERT_LE(text.width, c.rect.width());
            ASSERT_LE(text.height, c.rect.height());
            EXPECT_TRUE(plain == prepared) << c.text.toStdString() << " bold " << font.bold() << " size "
                                           << font.pointSizeF();
        }
    }
}

TEST(PreparedText, CacheMakesEachTextOnceAndStartsAgainPastItsBound) {
    const QFont font = QApplication::font();
    ValueTextCache cache;
    int made = 0;
    // Wraps a value in a maker that counts its calls, so made counts cache misses.
    const auto make = [&](double v) {
        return [&made, v] {
            ++made;
            return QString::number(v);
        };
    };
    EXPECT_EQ(cache.get(value_key(1.5), font, make(1.5)).text.text(), "1.5");
    EXPECT_EQ(cache.get(value_key(1.5), font, make(1.5)).text.text(), "1.5");
    // -0.0 and 0.0 differ in their bits but must share a key: four lookups then make two texts.
    EXPECT_EQ(cache.get(value_key(-0.0), font, make(0.0)).text.text(), "0");
    EXPECT_EQ(cache.get(value_key(0.0), font, make(0.0)).text.text(), "0");
    EXPECT_EQ(made, 2);
    // Asks for five more distinct keys than the bound, so the cache has to drop entries instead of
    // growing.
    for (std::size_t i = 0; i < ValueTextCache::BOUND + 5; ++i) cache.get(i + 10, font, make(double(i)));
    EXPECT_LE(cache.size(), ValueTextCache::BOUND);
}

}  // namespace
}  // namespace kelvara::ui
