// Titles of new instruments and of copies, and the connections between an
// instrument's signals and the window's handlers.
#include "ui/support/quiet_instrument.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/main_window/instruments/instrument_titles.h"
#include "ui/main_window/instruments/instrument_wiring.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

// An instrument whose required operations do nothing, with a settings
// signal of its own.
class Rich : public QuietInstrument {
    Q_OBJECT
public:
    // Ties the instrument's own signal to the shared settings notice, so the wiring needs no
    // knowledge of this class. One emission of histogram_config_changed ends up as one
    // settings_changed call in the handlers.
    Rich() { announce_as_settings_change(this, &Rich::histogram_config_changed); }
signals:
    void histogram_config_changed();
};

// The number is the count of existing instruments plus one, whatever their kinds: the first table
// beside one other instrument is "Table 2". An unknown kind such as "gauge" is titled as a plot.
TEST(InstrumentTitles, NewInstrumentsCountEveryInstrumentOfTheWorkspace) {
    struct Case {
        const char* kind;
        int existing;
        const char* title;
    };
    for (const Case& c : std::initializer_list<Case>{{"plot", 0, "Plot 1"},
                                                     {"table", 1, "Table 2"},
                                                     {"xy", 2, "XY Plot 3"},
                                                     {"fft", 3, "FFT 4"},
                                                     {"spectrogram", 0, "Spectrogram 1"},
                                                     {"histogram", 9, "Histogram 10"},
                                                     {"digital", 0, "Digital Plot 1"},
                                                     {"gauge", 4, "Plot 5"}}) {
        EXPECT_EQ(default_instrument_title(c.kind, c.existing), c.title) << c.kind;
    }
}

// The first choice is the base with " (copy)" added. If that is taken, numbers are tried from 2
// upwards until one is free, so with "(copy)" and "(copy) 2" taken the result is "(copy) 3". The
// base is not parsed, so copying a copy adds the suffix again.
TEST(InstrumentTitles, CopiesAreNumberedFromTwoWhileTaken) {
    struct Case {
        std::unordered_set<std::string> taken;
        const char* base;
        const char* copy;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "Plot 1", "Plot 1 (copy)"},
             {{"Plot 1", "Plot 1 (copy)"}, "Plot 1", "Plot 1 (copy) 2"},
             {{"Plot 1 (copy)", "Plot 1 (copy) 2"}, "Plot 1", "Plot 1 (copy) 3"},
             // A gap is filled first.
             {{"Plot 1 (copy)", "Plot 1 (copy) 3"}, "Plot 1", "Plot 1 (copy) 2"},
             // Exact and case-sensitive.
             {{"plot 1 (copy)", "Plot 1 (copy) "}, "Plot 1", "Plot 1 (copy)"},
             // A copy of a copy.
             {{"Plot 1 (copy)"}, "Plot 1 (copy)", "Plot 1 (copy) (copy)"},
         }) {
        EXPECT_EQ(copy_name(c.base, c.taken), c.copy) << c.base;
    }
}

// What the handlers saw, one text per call.
struct Calls {
    QStringList seen;
    // The lambdas capture this, so a Calls object must outlive the instruments wired to it. The
    // tests declare it first, which makes it the last to be destroyed.
    InstrumentSignalHandlers handlers() {
        InstrumentSignalHandlers h;
        h.channels_dropped = [this](const QString& id, const QStringList& ids) {
            seen << id + ":dropped:" + ids.join(',');
        };
        h.symbols_dropped = [this](const QString& id, const QStringList& names) {
            seen << id + ":symbols:" + names.join(',');
        };
        h.configure_requested = [this](const QString& id) { seen << id + ":configure"; };
        // This handler carries no instrument id, so its text is the same for whichever instrument
        // changed.
        h.settings_changed = [this] { seen << "dirty"; };
        h.order_changed = [this](const QString& id) { seen << id + ":order"; };
        h.remove_requested = [this](const QString& id, const QString& ch) { seen << id + ":remove:" + ch; };
        h.rename_requested = [this](const QString& id, const QString& ch, const QString& text) {
            seen << id + ":rename:" + ch + "=" + text;
        };
        h.reset_name_requested = [this](const QString& id, const QStringList& ids) {
            seen << id + ":reset:" + ids.join(',');
        };
        h.value_edit_requested = [this](const QString& id, const QString& ch, const QString& text,
                                        const QString& base) { seen << id + ":value:" + ch + "=" + text + "@" + base; };
        return h;
    }
};

TEST(InstrumentWiring, AnInstrumentsSignalsReachTheHandlersWithItsId) {
    Calls calls;
    Rich rich;
    QWidget placeholder;
    const InstrumentSignalRelay* relay = wire_instrument_signals(&rich, "r", calls.handlers());
    ASSERT_NE(relay, nullptr);
    EXPECT_TRUE(relay->wired());
    // A widget that is no instrument gets a relay without connections.
    EXPECT_FALSE(wire_instrument_signals(&placeholder, "p", calls.handlers())->wired());

    // These signals are delivered directly: the texts are compared without running the event loop.
    // The two "dirty" entries come from histogram_config_changed and from settings_changed, one
    // each.
    emit rich.channels_dropped({"a", "b"});
    emit rich.symbols_dropped({"motor.speed"});
    emit rich.configure_requested();
    emit rich.histogram_config_changed();
    emit rich.settings_changed();
    emit rich.order_changed();
    EXPECT_EQ(calls.seen, (QStringList{"r:dropped:a,b", "r:symbols:motor.speed", "r:configure", "dirty", "dirty",
                                       "r:order"}));

    // A request from inside the widget's own editing arrives a turn later.
    calls.seen.clear();
    emit rich.remove_requested("a");
    emit rich.rename_requested("a", "Speed");
    emit rich.reset_name_requested({"a"});
    emit rich.value_edit_requested("a", "0x10", "hex");
    // Nothing may have arrived yet, because these four requests are queued. A handler that ran at
    // once could change or remove the very row whose editor is still emitting. Once the events are
    // processed, all four arrive in the order they were emitted.
    EXPECT_TRUE(calls.seen.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.seen, (QStringList{"r:remove:a", "r:rename:a=Speed", "r:reset:a", "r:value:a=0x10@hex"}));
}

TEST(InstrumentWiring, AMissingHandlerLeavesItsSignalUnconnectedAndTheRelayGoesWithTheWidget) {
    Calls calls;
    InstrumentSignalHandlers only_drops;
    // Only this handler is filled in; the others stay empty and must not be called when their
    // signals fire.
    only_drops.channels_dropped = calls.handlers().channels_dropped;
    // Created with new and without a parent, because deleting it by hand further down is part of
    // the test.
    auto* rich = new Rich;
    QPointer<InstrumentSignalRelay> relay = wire_instrument_signals(rich, "r", only_drops);
    emit rich->order_changed();
    // This one goes through the settings notice, whose handler is also missing, so it has to end
    // there without effect.
    emit rich->histogram_config_changed();
    EXPECT_TRUE(calls.seen.isEmpty());
    emit rich->channels_dropped({"a"});
    EXPECT_EQ(calls.seen, QStringList{"r:dropped:a"});
    delete rich;
    // The QPointer turns null when the relay is destroyed, so the relay's lifetime is bound to the
    // widget and callers have nothing to free.
    EXPECT_TRUE(relay.isNull());
    // A null widget gives a null relay, unlike a plain QWidget, which gets a relay that reports
    // wired() as false.
    EXPECT_EQ(wire_instrument_signals(nullptr, "x", calls.handlers()), nullptr);
}

}  // namespace
}  // namespace kelvara::ui

#include "test_instrument_wiring.moc"
