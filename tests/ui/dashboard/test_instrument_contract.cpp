#include "ui/dashboard/widgets/instrument_sequences.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace kelvara::ui {

namespace {

// A widget with the required operations only (like the table).
class BareInstrument : public QWidget, public InstrumentWidget {
    Q_OBJECT
public:
    QWidget* widget() override { return this; }
    void add_channel(const QString& id, const QString&, const ViewStyle& style) override {
        // The entry carries the id but not the label. The style is stored separately, because
        // FullInstrument reads it back in member_style().
        calls << "add:" + id;
        styles[id] = style;
    }
    void update_channel(const QString& id, const QString&, const ViewStyle&) override { calls << "update:" + id; }
    void remove_channel(const QString& id) override { calls << "remove:" + id; }
    void on_samples(const QString& id, const Samples& t, const Samples&) override {
        // A null array is logged as 0 samples. The pointer itself is kept below, so that a test
        // can check whether the array was shared or copied.
        calls << QString("samples:%1:%2").arg(id).arg(t ? t->size() : 0);
        last_t = t;
    }
    void exit_review() override { calls << "exit_review"; }
    QStringList channel_ids() const override { return {}; }
    void set_order(const QStringList& ids) override { calls << "order:" + ids.join(","); }

    QStringList calls;
    std::map<QString, ViewStyle> styles;
    Samples last_t;
};

// A widget with every capability the sequences use (like the time plot).
class FullInstrument : public BareInstrument,
                       public MemberQueries,
                       public DefaultStyleProvider,
                       public ValueAliasTarget,
                       public LiveDataControl,
                       public BreakMarker,
                       public FollowControl,
                       public HistorySource,
                       public HistoryBackfill,
                       public HistoryWindow,
                       public ZoomControl,
                       public NumberFormatRefresh {
    Q_OBJECT
public:
    // at() throws for an id that was never added, so asking for the style before add_channel makes
    // the test fail. The colour is filled in on a copy; the stored style stays as it was given.
    std::optional<ViewStyle> member_style(const QString& id) const override {
        auto s = styles.at(id);
        if (s.color.empty()) s.color = "#1f77b4";  // palette colour filled in
        return s;
    }
    ViewStyle default_style() const override {
        ViewStyle s;
        s.width = 3;
        return s;
    }
    void set_value_aliases(const QString& id, const std::map<std::int64_t, std::string>& a) override {
        // The interface declares this method const, yet the call has to be logged. The cast is
        // allowed because the test widgets themselves are not const objects.
        const_cast<QStringList&>(calls) << QString("aliases:%1:%2").arg(id).arg(a.size());
    }
    void clear_data() override { calls << "clear"; }
    void mark_break() override { calls << "break"; }
    // -1 in the log means that no follow width was given.
    void begin_follow(std::optional<double> w) override { calls << QString("follow:%1").arg(w.value_or(-1)); }
    // Lends history for one id only. An instrument whose `history` was never set has nothing to
    // lend, which is how the tests make an empty one.
    std::optional<ChannelHistory> channel_history(const QString& id) const override {
        if (!history || id != history_id) return std::nullopt;
        return history;
    }
    void backfill_history(const QString& id, const ChannelHistory& h) override {
        calls << QString("backfill:%1:%2").arg(id).arg(h.timestamps->size());
    }
    void set_history_seconds(double s) override { calls << QString("history:%1").arg(s); }
    void set_zoom_factor(double f) override { calls << QString("zoom:%1").arg(f); }
    void zoom_to_fit() override { calls << "fit"; }
    void refresh_number_format() override { calls << "numbers"; }

    QString history_id;
    std::optional<ChannelHistory> history;
};

}  // namespace

TEST(InstrumentContract, AWidgetWithoutCapabilitiesGoesThroughEverySequence) {
    BareInstrument table;
    FullInstrument lender;
    lender.history_id = "ch";
    lender.history = ChannelHistory{make_shared_array<double>({1, 2}), make_shared_array<double>({3, 4}), {}};
    // Aliases and a lender are offered, but the table can take neither, so only the add is logged.
    // It cannot report a style either, and the result is a default ViewStyle.
    const auto style = add_live_member(table, "ch", "Label", std::nullopt, {{1, "ON"}}, {&lender});
    EXPECT_EQ(style, ViewStyle{});
    prepare_instruments_for_start({&table}, true, 10.0);
    apply_instrument_preferences({&table}, 2.0, 60.0);
    // Leaving review comes before the member is added again. The start and the preferences above
    // leave no entry at all, so the log holds three calls.
    leave_review(table, {{"ch", "Label", style}});
    EXPECT_EQ(table.calls, (QStringList{"add:ch", "exit_review", "add:ch"}));
}

TEST(InstrumentContract, AddingAMemberUsesDefaultsAliasesBackfillAndReadsTheStyleBack) {
    FullInstrument plot, lender, empty;
    lender.history_id = "ch";
    lender.history = ChannelHistory{make_shared_array<double>({1, 2, 3}), make_shared_array<double>({3, 4, 5}), {}};
    // No style is given, so the widget's default with width 3 is used, and the returned style is
    // read back after the widget has filled in the colour. The search for history passes over
    // `empty` and `plot`, which have none, and takes the three samples of `lender`.
    const auto style = add_live_member(plot, "ch", "Label", std::nullopt, {{0, "OFF"}, {1, "ON"}}, {&empty, &plot, &lender});
    EXPECT_EQ(plot.calls, (QStringList{"add:ch", "aliases:ch:2", "backfill:ch:3"}));
    EXPECT_EQ(style.width, 3);            // the widget's default style
    EXPECT_EQ(style.color, "#1f77b4");    // filled in by the widget

    FullInstrument given;
    ViewStyle mine;
    mine.color = "#abcdef";
    // A style that is given replaces the default, and its colour comes back unchanged.
    EXPECT_EQ(add_live_member(given, "x", "X", mine, {}, {}).color, "#abcdef");
}

TEST(InstrumentContract, BackfillTellsWhetherAnotherInstrumentLentHistory) {
    FullInstrument plot, lender, empty;
    BareInstrument table;
    lender.history_id = "ch";
    lender.history = ChannelHistory{make_shared_array<double>({1, 2, 3}), make_shared_array<double>({3, 4, 5}), {}};
    // Nothing to lend: the window then reads the last run's capture.
    EXPECT_FALSE(backfill_from_others(plot, "ch", {&empty, nullptr, &plot}));
    EXPECT_FALSE(backfill_from_others(table, "ch", {&lender}));  // a table takes no history
    EXPECT_TRUE(plot.calls.isEmpty());
    // The first instrument has no history, so the search goes on to the next. The history is
    // handed over once.
    EXPECT_TRUE(backfill_from_others(plot, "ch", {&empty, &lender}));
    EXPECT_EQ(plot.calls, (QStringList{"backfill:ch:3"}));
}

TEST(InstrumentContract, StartClearsOrMarksABreakThenFollows) {
    FullInstrument plot;
    BareInstrument table;
    // False keeps the old data and marks a break in it; true clears it. In both cases following
    // starts afterwards, with the width passed on, or -1 in the log for none.
    prepare_instruments_for_start({&plot, &table}, false, std::nullopt);
    prepare_instruments_for_start({&plot, &table}, true, 5.0);
    EXPECT_EQ(plot.calls, (QStringList{"break", "follow:-1", "clear", "follow:5"}));
    EXPECT_TRUE(table.calls.isEmpty());  // a table keeps its last values
}

TEST(InstrumentContract, LiveBatchesReachOnlyActiveInstrumentsAndShareTheArrays) {
    FullInstrument a, b;
    const auto t = make_shared_array<double>({1, 2});
    const auto v = make_shared_array<double>({5, 6});
    // The flag in each target decides on delivery: `b` is inactive and gets no call, not even an
    // empty one.
    deliver_samples({{&a, "ch", true}, {&b, "ch", false}}, t, v);
    EXPECT_EQ(a.calls, (QStringList{"samples:ch:2"}));
    EXPECT_EQ(a.last_t.get(), t.get());  // the same array, not a copy
    EXPECT_TRUE(b.calls.isEmpty());
}

TEST(InstrumentContract, ReviewOnATableShowsTheLastFiniteSample) {
    BareInstrument table;
    // The last value is NaN, so the sample before it is chosen: value 8 at time 2. It is passed on
    // as arrays of length one.
    EXPECT_TRUE(show_last_finite_sample(table, "ch", make_shared_array<double>({1, 2, 3}),
                                        make_shared_array<double>({7, 8, std::numeric_limits<double>::quiet_NaN()})));
    ASSERT_EQ(table.calls, (QStringList{"samples:ch:1"}));
    EXPECT_EQ((*table.last_t)[0], 2.0);
    // Without a finite value, whether the arrays are empty or hold only NaN, the answer is false
    // and nothing is delivered. The log therefore still has its one entry at the end.
    EXPECT_FALSE(show_last_finite_sample(table, "ch", make_shared_array<double>({}), make_shared_array<double>({})));
    EXPECT_FALSE(show_last_finite_sample(table, "ch", make_shared_array<double>({1}),
                                         make_shared_array<double>({std::numeric_limits<double>::quiet_NaN()})));
    EXPECT_EQ(table.calls.size(), 1);
}

TEST(InstrumentContract, PreferencesReachWidgetsThatHaveThem) {
    FullInstrument plot;
    // The null entry is skipped. The number format is refreshed last, after the zoom factor and
    // the history length.
    apply_instrument_preferences({&plot, nullptr}, 1.5, 600);
    EXPECT_EQ(plot.calls, (QStringList{"zoom:1.5", "history:600", "numbers"}));
}

}  // namespace kelvara::ui

#include "test_instrument_contract.moc"
