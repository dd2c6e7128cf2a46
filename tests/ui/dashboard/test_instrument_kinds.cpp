// The instrument kind registry: each kind's noun, glyph, widget and
// abilities, the creation order, and what an unknown kind text stands for.
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <set>

namespace kelvara::ui {
namespace {

// The facts one registry entry is expected to carry. The text fields are plain C strings, so one
// row can feed both the const char* and the QString overloads of each lookup.
struct KindCase {
    const char* kind;
    const char* noun;
    const char* widget_class;
    QString icon;
    bool time_sync;
    ConfigureForm configure;
};

// This glyph lies beyond what a single 16-bit QChar can hold, so it is built from its UTF-8 bytes.
// The two glyphs below fit in one QChar each.
const QString CHART = QString::fromUtf8("\xF0\x9F\x93\x88");
const QString DOTS = QString(QChar(0x2058));
const QString GRID = QString(QChar(0x25A6));

// Widget classes are spelled with their namespace because the meta object reports qualified names.
// Only "plot" and "digital" expect the time link.
const KindCase KINDS[] = {
    {"plot", "Plot", "kelvara::ui::AnalogPlotWidget", CHART, true, ConfigureForm::Curves},
    {"xy", "XY Plot", "kelvara::ui::XYPlotWidget", DOTS, false, ConfigureForm::XYCurves},
    {"fft", "FFT", "kelvara::ui::FFTPlotWidget", GRID, false, ConfigureForm::SpectralMembers},
    {"spectrogram", "Spectrogram", "kelvara::ui::SpectrogramPlotWidget", GRID, false, ConfigureForm::SpectralMembers},
    {"histogram", "Histogram", "kelvara::ui::HistogramPlotWidget", GRID, false, ConfigureForm::HistogramDialog},
    {"table", "Table", "kelvara::ui::NumericTableWidget", GRID, false, ConfigureForm::TableRows},
    {"digital", "Digital Plot", "kelvara::ui::DigitalPlotWidget", GRID, true, ConfigureForm::DigitalRows},
};

TEST(InstrumentKinds, EachKindNamesItsNounGlyphWidgetAndAbilities) {
    for (const KindCase& c : KINDS) {
        SCOPED_TRACE(c.kind);
        const InstrumentKind* found = find_instrument_kind(c.kind);
        ASSERT_NE(found, nullptr);
        // Compares addresses, not contents: both id spellings must lead to the very same registry
        // entry.
        EXPECT_EQ(find_instrument_kind(QString::fromLatin1(c.kind)), found);
        EXPECT_EQ(kind_text(*found), QString::fromLatin1(c.kind));
        EXPECT_EQ(found->noun, c.noun);
        EXPECT_EQ(kind_noun(QString::fromLatin1(c.kind)), QString::fromLatin1(c.noun));
        // The size goes along with the pointer, so the check does not depend on a terminating null
        // after the glyph's bytes.
        EXPECT_EQ(QString::fromUtf8(found->icon.data(), static_cast<qsizetype>(found->icon.size())), c.icon);
        EXPECT_EQ(found->abilities.time_sync, c.time_sync);
        EXPECT_EQ(kind_can_time_sync(c.kind), c.time_sync);
        EXPECT_EQ(kind_can_time_sync(QString::fromLatin1(c.kind)), c.time_sync);
        EXPECT_EQ(found->abilities.configure, c.configure);

        // make() returns a widget without a parent, so the unique_ptr is its owner and deletes it
        // at the end of each round. The parent check below guards that rule.
        const std::unique_ptr<QWidget> widget(found->make());
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), c.widget_class);
        EXPECT_NE(instrument_widget_of(widget.get()), nullptr);
        EXPECT_EQ(widget->parent(), nullptr);
    }
}

TEST(InstrumentKinds, NounsLeadBackToTheirKindInCreationOrder) {
    std::vector<std::string_view> order;
    std::set<std::string_view> nouns;
    for (const InstrumentKind& kind : instrument_kinds()) {
        order.push_back(kind.kind);
        // A kind is chosen by its noun in the New View prompt.
        EXPECT_TRUE(nouns.insert(kind.noun).second) << kind.noun;
    }
    // The order is part of the contract, so a new kind has to be entered here at its place and
    // also get a row in KINDS.
    EXPECT_EQ(order,
              (std::vector<std::string_view>{"plot", "xy", "fft", "spectrogram", "histogram", "table", "digital"}));
}

TEST(InstrumentKinds, AnUnknownKindTextStandsForATimePlot) {
    EXPECT_EQ(default_instrument_kind().kind, "plot");
    // "Plot" is a noun, not a kind text, and the lookup is case-sensitive, so it counts as unknown
    // just like the empty text.
    for (const char* unknown : {"gauge", "", "Plot", "panel"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(find_instrument_kind(unknown), nullptr);
        EXPECT_EQ(find_instrument_kind(QString::fromLatin1(unknown)), nullptr);
        // The fallback hands out the default entry itself, which is why addresses are compared.
        EXPECT_EQ(&instrument_kind(unknown), &default_instrument_kind());
        EXPECT_EQ(kind_noun(QString::fromLatin1(unknown)), QStringLiteral("Plot"));
        EXPECT_EQ(default_instrument_title(unknown, 0), "Plot 1");
        // The time link is only for a kind known to take it.
        EXPECT_FALSE(kind_can_time_sync(unknown));
        // The one place where the fallback must not apply: the default kind "plot" can time sync,
        // yet an unknown text answers false.
        EXPECT_FALSE(kind_can_time_sync(QString::fromLatin1(unknown)));
    }
}

// The number passed in is how many instruments exist already, and the title shows one more: 4
// before gives "XY Plot 5".
TEST(InstrumentKinds, DefaultTitlesCountTheInstrumentsBefore) {
    EXPECT_EQ(default_instrument_title("plot", 0), "Plot 1");
    EXPECT_EQ(default_instrument_title("xy", 4), "XY Plot 5");
    EXPECT_EQ(default_instrument_title("digital", 11), "Digital Plot 12");
}

}  // namespace
}  // namespace kelvara::ui
