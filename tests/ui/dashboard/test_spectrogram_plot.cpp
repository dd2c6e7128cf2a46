// The spectrogram instrument on its own: membership and the drawn variable,
// the picture and its geometry, the ridge of a chirp, pool hand-off, the
// colouring that never transforms again, readouts, the record, and the
// frame selection published to the analysis context.
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"

#include "processing/analysis/spectral/spectrum.h"
#include "shared/json/json_convert.h"
#include "shared/json/json_value.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/image_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "plot_test_data.h"

namespace kelvara::ui {
namespace {

using analysis::AmplitudeScale;
using analysis::AnalysisRange;
using analysis::DynamicRangeMode;
using analysis::SpectrumQuantity;
using kelvara::testing::pump_until;
using plot_test_data::arr;

// n samples of a function of time at `rate`.
std::pair<Samples, Samples> series(double rate, std::size_t n, const std::function<double(double)>& f) {
    // Sample i stands at i / rate, so time starts at 0 and ends at (n - 1) / rate: 1024 samples at
    // 256 Hz end just short of 4 s. The rate must not be zero.
    std::vector<double> t(n);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) / rate;
        v[i] = f(t[i]);
    }
    return {arr(std::move(t)), arr(std::move(v))};
}

double tone(double t, double f) { return std::sin(2.0 * std::numbers::pi * f * t); }

// Time plots as sources and one spectrogram reading them, on a private context.
struct Rig {
    // Members are destroyed in reverse order: the spectrogram goes first, then the plots, then the
    // context they were given a pointer to, and the settings last. Moving context below its users
    // would leave them with a dangling pointer.
    testing::IsolatedSettings settings;
    analysis::AnalysisContext context;
    std::vector<std::unique_ptr<AnalogPlotWidget>> plots;
    std::unique_ptr<SpectrogramPlotWidget> sg = std::make_unique<SpectrogramPlotWidget>(nullptr, &context);

    // The returned reference survives later calls, because the vector holds pointers and the
    // widgets themselves do not move. An empty name gives a plot without channels.
    AnalogPlotWidget& add_plot(const QString& member) {
        plots.push_back(std::make_unique<AnalogPlotWidget>(nullptr, &context));
        if (!member.isEmpty()) plots.back()->add_channel(member, member, {});
        return *plots.back();
    }
    // Makes a new plot on each call, so two feeds give two sources. A second variable on the same
    // plot has to be added by hand.
    void feed(const QString& member, const std::pair<Samples, Samples>& data) {
        add_plot(member).on_samples(member, data.first, data.second);
        push();
    }
    // Sends the whole list again, with ids and titles by position: the first plot is "p1" and
    // "Plot 1", which the tests rely on.
    void push() {
        std::vector<ScopeSourceEntry> entries;
        for (std::size_t i = 0; i < plots.size(); ++i) {
            entries.push_back({QStringLiteral("p%1").arg(i + 1), QStringLiteral("Plot %1").arg(i + 1),
                               plots[i].get()});
        }
        sg->set_scope_sources(entries);
    }
    void choose(const char* object, const QVariant& data) {
        auto* combo = sg->findChild<QComboBox*>(QString::fromLatin1(object));
        ASSERT_NE(combo, nullptr) << object;
        // Goes through the combo box, so the widget's own change handling runs. findData returns
        // -1 for unknown data, which would clear the combo without failing here.
        combo->setCurrentIndex(combo->findData(data));
    }
    // A 4 s tone of 20 Hz at 256 Hz, drawn.
    void drawn_tone() {
        // With a window of 256 samples at 256 Hz a frame lasts 1 s and bins are 1 Hz apart, so the
        // tone falls exactly on bin 20.
        feed("s", series(256.0, 1024, [](double t) { return tone(t, 20.0); }));
        sg->add_channel("s", "s", {});
        choose("spectrogram_size_combo", 256);
        // Called directly, so the picture is ready without waiting for the debounce.
        sg->recompute();
        ASSERT_TRUE(sg->spectrogram()->ok());
    }
};

TEST(SpectrogramPlot, DrawsOneMemberAtATime) {
    Rig rig;
    QSignalSpy changed(rig.sg.get(), &SpectrogramPlotWidget::spectrogram_config_changed);
    rig.sg->add_channel("a", "A", {});
    rig.sg->add_channel("b", "B", {});
    // The dropped one is drawn; both stay members and only the drawn one is visible.
    EXPECT_EQ(rig.sg->channel_ids(), (QStringList{"a", "b"}));
    EXPECT_EQ(rig.sg->signal_id(), "b");
    EXPECT_TRUE(rig.sg->is_channel_visible("b"));
    EXPECT_FALSE(rig.sg->is_channel_visible("a"));
    // Visibility follows from what is drawn, so hiding the drawn variable is ignored.
    rig.sg->set_channel_visible("b", false);
    EXPECT_TRUE(rig.sg->is_channel_visible("b"));
    // A re-add (leaving review) keeps the drawn variable.
    rig.sg->add_channel("a", "A", {});
    EXPECT_EQ(rig.sg->signal_id(), "b");
    EXPECT_EQ(changed.count(), 3);
    // Reordering and label updates announce nothing.
    rig.sg->set_order({"b", "a"});
    rig.sg->update_channel("a", "Alpha", {});
    EXPECT_EQ(changed.count(), 3);
    auto* combo = rig.sg->findChild<QComboBox*>(QStringLiteral("spectrogram_variable_combo"));
    ASSERT_EQ(combo->count(), 2);
    // The reorder puts b at index 0 and a, now labelled Alpha, at index 1. The drawn variable is
    // still b, although its place in the list has changed.
    EXPECT_EQ(combo->itemText(1), "Alpha");
    EXPECT_EQ(combo->currentText(), "B");
    // The combo draws another member.
    combo->setCurrentIndex(1);
    EXPECT_EQ(rig.sg->signal_id(), "a");

    // Removing the drawn member of three draws the first remaining one.
    rig.sg->add_channel("c", "C", {});
    ASSERT_EQ(rig.sg->signal_id(), "c");
    rig.sg->remove_channel("c");
    // The order is now b, a, c. Removing c falls back to b, the first in the list, and not to a,
    // which was drawn before c came.
    EXPECT_EQ(rig.sg->signal_id(), "b");
    rig.sg->remove_channel("b");
    rig.sg->remove_channel("a");
    EXPECT_EQ(rig.sg->signal_id(), QString());
    EXPECT_TRUE(rig.sg->empty_text().startsWith("No signal selected.\n\n"));
}

TEST(SpectrogramPlot, ARestoredVariableKeepsTheDrawnSlotForTheMembersAddedWithIt) {
    Rig rig;
    JsonValue::Object record;
    // The record names b before any member exists, so the name has to wait. Each added member
    // would otherwise take the drawn slot, and c would win as the last one.
    record.insert_or_assign("variable", std::string("b"));
    rig.sg->load_spectrogram_settings(JsonValue(record));
    rig.sg->add_channel("a", "A", {});
    rig.sg->add_channel("b", "B", {});
    rig.sg->add_channel("c", "C", {});
    EXPECT_EQ(rig.sg->signal_id(), "b");
    // On a later turn a dropped variable is the one the user sees.
    QCoreApplication::processEvents();
    rig.sg->add_channel("d", "D", {});
    EXPECT_EQ(rig.sg->signal_id(), "d");
}

const QString NO_MEMBER = QStringLiteral(
    "No signal selected.\n\nDrag a variable here, or use \u201cAdd to instrument\u201d in the Variables panel.");

TEST(SpectrogramPlot, NamesWhyThereIsNoPicture) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        QString expected;
    };
    // The cases go from nothing to nearly enough: no member, a member no plot has samples for, a
    // single sample, and good samples without an interval to read.
    const std::vector<Case> cases{
        {"no member", [](Rig&) {}, NO_MEMBER},
        {"not on any plot",
         [](Rig& r) {
             r.add_plot("s");
             r.push();
             r.sg->add_channel("s", "s", {});
         },
         "No samples for \u201cs\u201d in the selected scope.\n\nIs it on any plot?"},
        {"one sample",
         [](Rig& r) {
             r.feed("s", {arr({0.0}), arr({1.0})});
             r.sg->add_channel("s", "s", {});
         },
         "Cannot analyse \u201cs\u201d: needs at least 2 samples."},
        {"cursor interval with one cursor",
         [](Rig& r) {
             r.feed("s", series(100.0, 200, [](double t) { return t; }));
             r.sg->add_channel("s", "s", {});
             // No cursor has been placed on the plot, so this range has no interval.
             QComboBox* range = r.sg->binding().range_combo();
             range->setCurrentIndex(range->findData(static_cast<int>(AnalysisRange::Cursor)));
         },
         "No cursor interval on \u201cPlot 1\u201d.\n\nPlace both measurement cursors on that plot, or choose another "
         "scope."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.setup(rig);
        rig.sg->recompute();
        EXPECT_EQ(rig.sg->empty_text(), c.expected);
        EXPECT_EQ(rig.sg->image_item()->image().isNull(), true);
    }
}

// A chirp whose frequency rises 2 Hz a second: each frame's ridge stands on
// the frequency at the frame's centre time, within one bin.
TEST(SpectrogramPlot, AChirpShowsItsRidgeAtTheFrequencyOfEachFrame) {
    Rig rig;
    const double rate = 1000.0;
    // The phase is 2 pi (10 t + t^2), and its derivative divided by 2 pi is 10 + 2 t. The factor
    // of 1.0 here therefore becomes 2.0 in the expected frequency: at 4 s the ridge stands at 18
    // Hz, not 14.
    rig.feed("s", series(rate, 8000, [](double t) { return std::sin(2.0 * std::numbers::pi * (10.0 + 1.0 * t) * t); }));
    rig.sg->add_channel("s", "s", {});
    rig.choose("spectrogram_size_combo", 256);
    rig.sg->recompute();
    const analysis::Spectrogram& s = *rig.sg->spectrogram();
    ASSERT_TRUE(s.ok());
    // About 3.9 Hz, from 1000 / 256. The peak is picked among whole bins, so a finer tolerance
    // could not hold.
    const double bin = *s.metadata().frequency_resolution();
    // Keeps the loop from passing on a handful of frames; 8000 samples at half overlap give about
    // 60.
    ASSERT_GT(s.frame_count(), 20);
    for (std::int64_t f = 0; f < s.frame_count(); ++f) {
        const auto row = s.amplitudes().row(f);
        Eigen::Index peak = 0;
        // The column of the largest amplitude in this frame's row, that is, the index of its
        // strongest bin.
        row.maxCoeff(&peak);
        const double expected = 10.0 + 2.0 * s.times()[static_cast<std::size_t>(f)];
        EXPECT_NEAR(s.frequencies()[static_cast<std::size_t>(peak)], expected, bin) << "frame " << f;
    }
    EXPECT_EQ(rig.sg->empty_text(), QString());
}

TEST(SpectrogramPlot, PlacesEveryCellOnItsFrameTimeAndBinFrequency) {
    Rig rig;
    rig.drawn_tone();
    const analysis::Spectrogram& s = *rig.sg->spectrogram();
    const auto rect = rig.sg->image_rect();
    ASSERT_TRUE(rect);
    const std::size_t n = s.times().size();
    const std::size_t m = s.frequencies().size();
    // A cell is centred on its time and frequency, so the picture reaches half a step past the
    // first and last centres. n centres span (n - 1) dt, and the two halves make that n dt. With
    // bins 1 Hz apart starting at 0 Hz, the lower edge lies at -0.5 Hz.
    const double dt = (s.times().back() - s.times().front()) / static_cast<double>(n - 1);
    const double df = (s.frequencies().back() - s.frequencies().front()) / static_cast<double>(m - 1);
    EXPECT_DOUBLE_EQ(rect->left(), s.times().front() - dt / 2);
    EXPECT_DOUBLE_EQ(rect->width(), s.times().back() - s.times().front() + dt);
    EXPECT_DOUBLE_EQ(rect->top(), -df / 2);
    EXPECT_DOUBLE_EQ(rect->height(), s.frequencies().back() + df);
    // Frames run along the image, bins up it.
    const QImage& image = rig.sg->image_item()->image();
    EXPECT_EQ(image.width(), static_cast<int>(n));
    EXPECT_EQ(image.height(), static_cast<int>(m));
    // The tone's bin is the brightest colour of the map in every column.
    const std::vector<unsigned int> lut = spectrogram_color_map("viridis");
    // Row 0 of a QImage is at the top while frequency grows upward, so bin k is on row m - 1 - k:
    // bin 20 of 129, for example, is on row 108.
    const int tone_row = static_cast<int>(m) - 1 - static_cast<int>(*s.bin_at(20.0));
    const QColor top(image.pixel(static_cast<int>(n) / 2, tone_row));
    const QColor bright = QColor::fromRgb(lut.back());
    EXPECT_NEAR(top.red(), bright.red(), 6);
    EXPECT_NEAR(top.green(), bright.green(), 6);
}

TEST(SpectrogramPlot, ColouringReMapsWithoutTransformingAndTransformSettingsRecompute) {
    Rig rig;
    rig.drawn_tone();
    // A deep copy, so the comparison at the end is with the old pixels even if the item paints
    // into the same buffer again.
    const QImage before = rig.sg->image_item()->image().copy();
    const int transforms = rig.sg->transform_count();
    QSignalSpy changed(rig.sg.get(), &SpectrogramPlotWidget::spectrogram_config_changed);
    // Each entry changes only how stored amplitudes become colours, so each must announce itself
    // once and leave the transform count alone.
    const std::vector<std::pair<const char*, std::function<void()>>> colouring{
        {"colour map", [&] { rig.choose("spectrogram_map_combo", QStringLiteral("inferno")); }},
        {"dB switch", [&] { rig.sg->db_button()->click(); }},
        {"range mode", [&] { rig.choose("spectrogram_range_mode_combo", static_cast<int>(DynamicRangeMode::Manual)); }},
        {"manual maximum",
         [&] { rig.sg->findChild<QDoubleSpinBox*>(QStringLiteral("spectrogram_max_box"))->setValue(0.5); }},
    };
    for (const auto& [name, act] : colouring) {
        SCOPED_TRACE(name);
        const int announced = changed.count();
        act();
        EXPECT_EQ(changed.count(), announced + 1);
        // The predicate stays false, so this waits out the debounce and 80 ms more. A transform
        // scheduled by mistake gets time to run and would show in the count.
        pump_until([] { return false; }, std::chrono::milliseconds(SPECTROGRAM_RECOMPUTE_DEBOUNCE_MS + 80));
        EXPECT_EQ(rig.sg->transform_count(), transforms);
    }
    EXPECT_NE(rig.sg->image_item()->image(), before);
    EXPECT_EQ(rig.sg->display_settings().color_map, "inferno");
    EXPECT_EQ(rig.sg->display_settings().scale, AmplitudeScale::Linear);

    // Overlap changes which samples form a frame, so colouring the old result again is not enough
    // and the count has to rise.
    rig.choose("spectrogram_overlap_combo", 75);
    ASSERT_TRUE(pump_until([&] { return rig.sg->transform_count() > transforms; }, std::chrono::seconds(2)));
    EXPECT_EQ(rig.sg->spectrogram()->metadata().overlap, analysis::Overlap::ThreeQuarters);
}

// In Auto mode the rate box reads "Auto" until a rate is measured, then the
// measured rate; Manual mode starts from the measured rate.
TEST(SpectrogramPlot, TheRateBoxReadsAutoUntilARateIsMeasured) {
    Rig rig;
    auto* box = rig.sg->findChild<QDoubleSpinBox*>(QStringLiteral("spectrogram_rate_box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Auto");
    rig.drawn_tone();
    // The measured rate is shown in the box although nothing has been typed into it.
    EXPECT_DOUBLE_EQ(box->value(), 256.0);
    EXPECT_TRUE(box->text().startsWith("256")) << box->text().toStdString();
    rig.choose("spectrogram_rate_mode_combo", static_cast<int>(analysis::SampleRateMode::Manual));
    EXPECT_DOUBLE_EQ(box->value(), 256.0);
    EXPECT_TRUE(box->isEnabled());
    // A QDoubleSpinBox shows its special text when it stands at its minimum, so the minimum itself
    // is entered to see that Manual mode shows a number there.
    box->setValue(box->minimum());
    EXPECT_NE(box->text(), "Auto") << "a typed rate is never read as Auto";
}

TEST(SpectrogramPlot, TheScaleAndItsSwitchAreOneSetting) {
    Rig rig;
    rig.drawn_tone();
    auto* scale = rig.sg->findChild<QComboBox*>(QStringLiteral("spectrogram_scale_combo"));
    EXPECT_TRUE(rig.sg->db_button()->isChecked());
    // Driven from both ends: here the button moves the combo, and then the combo moves the button
    // back.
    rig.sg->db_button()->click();
    EXPECT_EQ(scale->currentData().toInt(), static_cast<int>(AmplitudeScale::Linear));
    scale->setCurrentIndex(scale->findData(static_cast<int>(AmplitudeScale::Logarithmic)));
    EXPECT_TRUE(rig.sg->db_button()->isChecked());

    // Pinning the range keeps the colours; a change of scale then pins the
    // automatic levels of the other unit.
    const auto db_levels = rig.sg->picture_levels();
    ASSERT_TRUE(db_levels);
    // Going to Manual takes over the automatic levels as range_min and range_max, so the picture
    // does not jump.
    rig.choose("spectrogram_range_mode_combo", static_cast<int>(DynamicRangeMode::Manual));
    EXPECT_EQ(rig.sg->picture_levels(), db_levels);
    EXPECT_DOUBLE_EQ(rig.sg->display_settings().range_min, db_levels->first);
    // On the linear scale the automatic levels are the smallest and largest amplitude. The pinned
    // decibel numbers are replaced by these, since read as amplitudes they would mean something
    // else.
    rig.sg->set_amplitude_scale(AmplitudeScale::Linear);
    const analysis::RealMatrix& amplitudes = rig.sg->spectrogram()->amplitudes();
    EXPECT_EQ(rig.sg->display_settings().range_mode, DynamicRangeMode::Manual);
    EXPECT_DOUBLE_EQ(rig.sg->display_settings().range_min, amplitudes.minCoeff());
    EXPECT_DOUBLE_EQ(rig.sg->display_settings().range_max, amplitudes.maxCoeff());

    // Phase turns a pinned range automatic, in radians, with the switch disabled.
    rig.sg->set_spectrum_quantity(SpectrumQuantity::Phase);
    auto* min_box = rig.sg->findChild<QDoubleSpinBox*>(QStringLiteral("spectrogram_min_box"));
    EXPECT_EQ(rig.sg->display_settings().range_mode, DynamicRangeMode::Auto);
    EXPECT_EQ(min_box->suffix(), " rad");
    EXPECT_FALSE(min_box->isEnabled());
    EXPECT_FALSE(rig.sg->db_button()->isEnabled());
}

TEST(SpectrogramPlot, LargeRequestsGoToThePoolAndOnlyTheLatestIsShown) {
    struct Case {
        std::size_t samples;
        bool pooled;
    };
    // The two sides of the limit: one sample fewer is transformed inside recompute(), while the
    // threshold itself already goes to the pool.
    for (const Case c : {Case{SPECTROGRAM_ASYNC_SAMPLE_THRESHOLD - 1, false},
                         Case{SPECTROGRAM_ASYNC_SAMPLE_THRESHOLD, true}}) {
        SCOPED_TRACE(c.samples);
        Rig rig;
        rig.feed("s", series(1000.0, c.samples, [](double t) { return tone(t, 50.0); }));
        rig.sg->add_channel("s", "s", {});
        rig.sg->recompute();
        EXPECT_EQ(rig.sg->transform_in_flight(), c.pooled);
        // Read before any events are pumped, so a pooled request has no result to show yet.
        EXPECT_EQ(rig.sg->spectrogram()->ok(), !c.pooled);
        ASSERT_TRUE(pump_until([&] { return rig.sg->spectrogram()->ok(); }));
    }
    // Two settings changes while a pool transform runs: the latest wins.
    Rig rig;
    rig.feed("s", series(1000.0, 200'000, [](double t) { return tone(t, 50.0); }));
    rig.sg->add_channel("s", "s", {});
    rig.sg->recompute();
    rig.choose("spectrogram_size_combo", 512);
    rig.sg->recompute();
    // The last request, so its size must be the one shown. The result for 512 may be skipped or
    // thrown away, but it must not end up on screen.
    rig.choose("spectrogram_size_combo", 2048);
    rig.sg->recompute();
    ASSERT_TRUE(pump_until([&] { return !rig.sg->transform_in_flight(); }));
    ASSERT_TRUE(rig.sg->spectrogram()->ok());
    EXPECT_EQ(rig.sg->spectrogram()->metadata().fft_size, 2048);
}

TEST(SpectrogramPlot, ReadsOutThePointerAndDescribesTheDataset) {
    Rig rig;
    rig.drawn_tone();
    const analysis::Spectrogram& s = *rig.sg->spectrogram();
    const double t = s.times()[2];
    // 20.2 Hz lies between two bins. The frequency is read at the pointer itself, the amplitude
    // from the nearest bin at 20 Hz, which the tooltip names.
    rig.sg->hover_at(QPointF(t, 20.2));
    const double a = s.amplitudes()(2, static_cast<Eigen::Index>(*s.bin_at(20.2)));
    char db[32];
    std::snprintf(db, sizeof db, "%.1f dB", 20 * std::log10(a));
    EXPECT_EQ(rig.sg->readout_text(), QStringLiteral("f 20.2 Hz  \u00b7  ") + QString::fromLatin1(db));
    EXPECT_TRUE(rig.sg->readout_tooltip().startsWith("Read from the frame centred at "));
    EXPECT_TRUE(rig.sg->readout_tooltip().endsWith("and the 20 Hz bin"));
    // 256 samples at 256 Hz make a frame of 1 s and bins of 1 Hz; half overlap moves each frame on
    // by 128 samples, or 500 ms.
    EXPECT_EQ(rig.sg->metadata_text(),
              QStringLiteral("fs 256 Hz  \u00b7  N 256  \u00b7  \u0394f 1 Hz  \u00b7  \u0394t 500 ms  \u00b7  T 1 s"));
    rig.sg->hover_at(std::nullopt);
    EXPECT_EQ(rig.sg->readout_text(), QString());
    EXPECT_EQ(rig.sg->readout_tooltip(), QString());

    // A silent signal with its mean removed: every bin is exactly zero.
    Rig flat;
    // A constant 3 less its mean leaves 0, which has no logarithm. The readout then shows a floor
    // of -600 dB in place of minus infinity.
    flat.feed("s", series(256.0, 1024, [](double) { return 3.0; }));
    flat.sg->add_channel("s", "s", {});
    flat.sg->recompute();
    flat.sg->hover_at(QPointF(1.0, 10.0));
    EXPECT_EQ(flat.sg->readout_text(), QStringLiteral("f 10 Hz  \u00b7  -600.0 dB"));
}

TEST(SpectrogramPlot, FormatsTimes) {
    // Values under a second move to a smaller prefix, 0 keeps the plain unit, large values stay in
    // seconds with grouped thousands, and a missing time reads "--".
    const std::vector<std::pair<std::optional<double>, QString>> cases{
        {0.0005, "500 \u00b5s"}, {2.0, "2 s"}, {0.0, "0 s"}, {0.25, "250 ms"}, {12345.678, "12,345.7 s"},
        {std::nullopt, "--"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(spectrogram_format_time(value), text);
}

TEST(SpectrogramPlot, TheRecordRoundTripsAndReadsBadFieldsAsDefaults) {
    Rig rig;
    rig.add_plot("s");
    rig.push();
    rig.sg->add_channel("s", "s", {});
    // The choices that follow move away from defaults, 1024 to 4096 and viridis to magma for
    // example, so a field lost on the way would show.
    rig.choose("spectrogram_window_combo", static_cast<int>(analysis::WindowType::Blackman));
    rig.choose("spectrogram_size_combo", 4096);
    rig.choose("spectrogram_map_combo", QStringLiteral("magma"));
    rig.sg->set_spectrum_quantity(SpectrumQuantity::Imaginary);
    rig.sg->set_link_source(true);
    QComboBox* range = rig.sg->binding().range_combo();
    range->setCurrentIndex(range->findData(static_cast<int>(AnalysisRange::Visible)));
    const JsonValue::Object saved = rig.sg->spectrogram_settings();
    // Compares the whole text, so a renamed key, another order or a number written differently
    // fails here.
    EXPECT_EQ(to_json_text(JsonValue(saved)),
              R"({"window":"blackman","fft_size":4096,"overlap":50,"mean_removal":"remove_mean",)"
              R"("sample_rate_mode":"auto","display":{"scale":"logarithmic","range_mode":"auto","range_min":-100.0,)"
              R"("range_max":0.0,"color_map":"magma"},"quantity":"imaginary","source_instrument":"p1",)"
              R"("scope":"visible","link_source":true,"variable":"s"})");

    Rig other;
    QSignalSpy changed(other.sg.get(), &SpectrogramPlotWidget::spectrogram_config_changed);
    // Settings come first and the member after, so the variable is restored by name. This rig has
    // no plot at all, yet the record it gives back must still name "p1" and the visible scope: a
    // missing source is kept, not erased.
    other.sg->load_spectrogram_settings(JsonValue(saved));
    other.sg->add_channel("s", "s", {});
    changed.clear();
    EXPECT_EQ(other.sg->spectrogram_settings(), saved);

    struct Bad {
        const char* json;
        std::function<void(const SpectrogramPlotWidget&)> check;
    };
    const std::vector<Bad> bad{
        {R"({"scope":"sideways"})",
         [](const SpectrogramPlotWidget& w) { EXPECT_EQ(w.binding().kind(), AnalysisRange::Full); }},
        {R"({"fft_size":3000})",
         [](const SpectrogramPlotWidget& w) {
             // 3000 is not a power of two and reads as 2048; 5000 in the next case reads as 4096.
             EXPECT_EQ(w.spectrogram_config().resolved_fft_size(), 2048);
             EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("spectrogram_size_combo"))->currentText(), "2048");
         }},
        {R"({"fft_size":5000,"quantity":"sideways","display":{"color_map":"","range_min":"x"}})",
         [](const SpectrogramPlotWidget& w) {
             EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("spectrogram_size_combo"))->currentText(), "4096");
             // Fields are judged one by one: the unknown quantity, the empty colour map and the
             // text in place of a number each fall back without spoiling the size read beside
             // them.
             EXPECT_EQ(w.spectrum_quantity(), SpectrumQuantity::Amplitude);
             EXPECT_EQ(w.display_settings().color_map, "viridis");
             EXPECT_EQ(w.display_settings().range_min, -100.0);
         }},
        {R"([1,2])", [](const SpectrogramPlotWidget& w) { EXPECT_EQ(w.spectrogram_config().fft_size, 1024); }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.json);
        Rig r;
        QSignalSpy quiet(r.sg.get(), &SpectrogramPlotWidget::spectrogram_config_changed);
        r.sg->load_spectrogram_settings(parse_json(b.json));
        b.check(*r.sg);
        // Loading is not a change made by the user, so it announces nothing, even when fields had
        // to be replaced.
        EXPECT_EQ(quiet.count(), 0);
    }
}

TEST(SpectrogramPlot, ASelectedFrameIsPublishedWithItsSpectrumAndFollowsItsTime) {
    Rig rig;
    rig.drawn_tone();
    rig.sg->set_instrument_identity("i-sg", "Spectrogram 2");
    QSignalSpy selection(rig.sg.get(), &SpectrogramPlotWidget::frame_selection_changed);
    const analysis::Spectrogram& s = *rig.sg->spectrogram();
    // Frames stand 500 ms apart, so a time 10 ms past the centre of frame 3 still belongs to that
    // frame.
    const auto frame = rig.sg->select_frame_at(s.times()[3] + 0.01);
    ASSERT_EQ(frame, 3);
    EXPECT_GE(selection.count(), 1);
    const auto& published = rig.context.selection();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->signal_id, "s");
    EXPECT_EQ(published->source_instrument, rig.sg->publisher_token());
    // The label counts from 1 and the index from 0, so index 3 reads as frame 4.
    EXPECT_EQ(published->label, "Spectrogram 2 \u00b7 frame 4 of " + std::to_string(s.frame_count()));
    EXPECT_EQ(published->index, 3);
    EXPECT_EQ(published->time_range, s.frame_window(3));
    EXPECT_EQ(published->time, s.times()[3]);
    // The payload pointer says nothing about its type and static_cast cannot check it. This works
    // only as long as the publisher puts a Spectrum there.
    const auto* spectrum = static_cast<const analysis::Spectrum*>(published->payload.get());
    ASSERT_NE(spectrum, nullptr);
    ASSERT_FALSE(spectrum->peaks().empty());
    EXPECT_NEAR(spectrum->peaks().front().frequency, 20.0, 1.0);
    EXPECT_EQ(rig.sg->selection_text(), QStringLiteral("Frame 4/%1").arg(s.frame_count()));
    EXPECT_TRUE(rig.sg->selected_frame_window());

    // Renaming re-publishes with the new title; an out-of-range index changes nothing.
    rig.sg->set_instrument_identity("i-sg", "Tones");
    EXPECT_EQ(rig.context.selection()->label.rfind("Tones \u00b7 frame 4", 0), 0u);
    // Valid indexes end at frame_count() - 1. The call hands back the frame still selected, so the
    // result does not tell whether the request was taken.
    EXPECT_EQ(rig.sg->select_frame(s.frame_count()), 3);
    EXPECT_EQ(rig.context.selection()->index, 3);

    // A redraw of the same picture publishes nothing new.
    int notified = 0;
    // Counts what the context sends out. A new colour map redraws the picture, but frame and
    // spectrum are the same, so listeners must not be woken.
    rig.context.add_listener({&notified, nullptr}, [&](analysis::AnalysisContext&) { ++notified; });
    rig.choose("spectrogram_map_combo", QStringLiteral("plasma"));
    EXPECT_EQ(notified, 0);

    // Another publisher takes over: this instrument forgets its frame.
    analysis::AnalysisSelection other;
    other.signal_id = "x";
    other.source_instrument = "someone-else";
    other.time = 1.0;
    // Publishers are told apart by source_instrument. The spectrogram finds a token that is not
    // its own and drops its frame.
    rig.context.select(other);
    EXPECT_EQ(rig.sg->selected_frame(), std::nullopt);
    EXPECT_EQ(rig.sg->selection_text(), QString());
    // Destroying an instrument whose selection was replaced leaves it alone.
    rig.sg.reset();
    ASSERT_TRUE(rig.context.selection());
    EXPECT_EQ(rig.context.selection()->source_instrument, "someone-else");
}

TEST(SpectrogramPlot, ClearingAndDestroyingWithdrawOnlyItsOwnSelection) {
    Rig rig;
    rig.drawn_tone();
    rig.sg->select_frame(1);
    ASSERT_TRUE(rig.context.selection());
    auto* clear = rig.sg->findChild<QToolButton*>(QStringLiteral("spectrogram_selection_clear"));
    // Clears both sides, the selection in the context and the frame held by the instrument.
    clear->click();
    EXPECT_FALSE(rig.context.selection());
    EXPECT_EQ(rig.sg->selected_frame(), std::nullopt);
    rig.sg->select_frame(2);
    // The published selection is still its own here, so destruction has to withdraw it; otherwise
    // the context would go on offering a frame whose instrument is gone.
    rig.sg.reset();
    EXPECT_FALSE(rig.context.selection());

    // Without a result nothing is selected or published.
    Rig empty;
    EXPECT_EQ(empty.sg->select_frame_at(1.0), std::nullopt);
    EXPECT_EQ(empty.sg->select_frame(0), std::nullopt);
    EXPECT_FALSE(empty.context.selection());
}

TEST(SpectrogramPlot, ChoosingAnotherMemberCarriesTheSelectionToTheSameTime) {
    Rig rig;
    rig.feed("a", series(256.0, 2048, [](double t) { return tone(t, 20.0); }));
    // Added by hand to the plot that holds a, since feed() would make a second plot. Both
    // variables have the same sample times, so their frames fall on the same times too.
    rig.plots.front()->add_channel("b", "b", {});
    const auto [t, v] = series(256.0, 2048, [](double t) { return tone(t, 40.0); });
    rig.plots.front()->on_samples("b", t, v);
    rig.sg->add_channel("a", "a", {});
    rig.sg->add_channel("b", "b", {});
    // Adding b made it the drawn variable, so a has to be chosen again.
    rig.sg->select_signal("a");
    rig.choose("spectrogram_size_combo", 256);
    rig.sg->recompute();
    // Copied as a number, because the result it comes from is replaced by the next recompute().
    const double picked = rig.sg->spectrogram()->times()[5];
    rig.sg->select_frame_at(picked);
    rig.sg->select_signal("b");
    // Until the new picture arrives the old selection stays published.
    EXPECT_EQ(rig.context.selection()->signal_id, "a");
    // The new picture arrives here, and the selection is published again for b at the picked time.
    rig.sg->recompute();
    ASSERT_TRUE(rig.sg->spectrogram()->ok());
    ASSERT_TRUE(rig.context.selection());
    EXPECT_EQ(rig.context.selection()->signal_id, "b");
    EXPECT_EQ(rig.context.selection()->time, picked);
}

TEST(SpectrogramPlot, TheContextMenuDrivesTheSameControls) {
    Rig rig;
    rig.drawn_tone();
    rig.sg->select_frame(0);
    QStringList titles;
    // Takes the place of showing the menu. It lists the top level without separators and triggers
    // one entry of a submenu, so the colour map changes through the menu's own action.
    rig.sg->menu_runner = [&](QMenu& menu, QPoint) {
        for (QAction* a : menu.actions()) {
            if (a->isSeparator()) continue;
            titles << a->text();
            if (QMenu* sub = a->menu(); sub && a->text() == "Colour map") {
                for (QAction* entry : sub->actions()) {
                    if (entry->text() == "magma") entry->trigger();
                }
            }
        }
    };
    rig.sg->open_context_menu({});
    EXPECT_EQ(titles, (QStringList{"Value", "Window", "Window size", "Overlap", "Remove mean", "Sample rate",
                                   "Amplitude scale", "Colour range", "Colour map", "Zoom to Fit", "Clear Selection"}));
    EXPECT_EQ(rig.sg->display_settings().color_map, "magma");
}

TEST(SpectrogramPlot, ZoomToFitFramesThePictureExactly) {
    Rig rig;
    const auto before = rig.sg->canvas()->view_box()->x_range();
    rig.sg->zoom_to_fit();  // nothing to fit
    EXPECT_EQ(rig.sg->canvas()->view_box()->x_range().min, before.min);
    EXPECT_EQ(rig.sg->canvas()->view_box()->x_range().max, before.max);
    rig.drawn_tone();
    rig.sg->zoom_to_fit();
    const auto rect = *rig.sg->image_rect();
    const auto x = rig.sg->canvas()->view_box()->x_range();
    const auto y = rig.sg->canvas()->view_box()->y_range();
    EXPECT_DOUBLE_EQ(x.min, rect.left());
    EXPECT_DOUBLE_EQ(x.max, rect.right());
    // The rectangle is in plot units, where y grows upward, so top() is the lowest frequency and
    // bottom() the highest.
    EXPECT_DOUBLE_EQ(y.min, rect.top());
    EXPECT_DOUBLE_EQ(y.max, rect.bottom());
    // A factor of 0.05 counts as 0.1, so the wheel step is -0.125 * 0.1 = -0.0125.
    rig.sg->set_zoom_factor(0.05);
    EXPECT_DOUBLE_EQ(rig.sg->wheel_scale_factor(), -0.125 * 0.1);
}

TEST(SpectrogramPlot, LinkBringsTheSelectedFrameIntoViewOnTheChosenPlot) {
    Rig rig;
    // A plot that does not follow the shared selection itself: only Link moves it.
    analysis::AnalysisContext deaf;
    rig.plots.push_back(std::make_unique<AnalogPlotWidget>(nullptr, &deaf));
    rig.plots.back()->add_channel("s", "s", {});
    const auto [t, v] = series(256.0, 2048, [](double t) { return tone(t, 20.0); });
    rig.plots.back()->on_samples("s", t, v);
    rig.push();
    rig.sg->add_channel("s", "s", {});
    rig.choose("spectrogram_size_combo", 256);
    // Choose the plot, then go back to the whole acquisition: the plot stays chosen.
    QComboBox* range = rig.sg->binding().range_combo();
    // Passing through Visible is what ties the binding to a plot; the assertion below needs that
    // choice to survive the return to Full.
    range->setCurrentIndex(range->findData(static_cast<int>(AnalysisRange::Visible)));
    range->setCurrentIndex(range->findData(static_cast<int>(AnalysisRange::Full)));
    ASSERT_EQ(rig.sg->binding().source_id(), "p1");
    rig.sg->recompute();
    AnalogPlotWidget& plot = *rig.plots.front();
    // Shows only the first half second of an 8 s capture. Frames last 1 s, so neither the one near
    // 6 s nor the one near 1 s fits into this view and Link has to act for both.
    plot.set_x_range(0.0, 0.5);
    // Off: a click moves nothing.
    rig.sg->select_frame_at(6.0);
    EXPECT_EQ(plot.x_range(), std::pair(0.0, 0.5));
    // Switching Link on reveals the frame at once, and so does every click.
    auto* link = rig.sg->findChild<QCheckBox*>(QStringLiteral("spectrogram_link_check"));
    link->setChecked(true);
    // The view must enclose the whole frame, not just its centre. The comparisons leave open how
    // much margin it adds.
    const auto window = *rig.sg->selected_frame_window();
    EXPECT_LE(plot.x_range().first, window.first);
    EXPECT_GE(plot.x_range().second, window.second);
    // Goes back from 6 s to 1 s, so the view has to move towards earlier times as well.
    rig.sg->select_frame_at(1.0);
    const auto first = *rig.sg->selected_frame_window();
    EXPECT_LE(plot.x_range().first, first.first);
    EXPECT_GE(plot.x_range().second, first.second);
    EXPECT_TRUE(rig.sg->spectrogram_settings().find("link_source")->as_bool());
}

// Over the whole acquisition the picture is read from a plot holding the
// drawn variable: the Source box names that plot, follows the drawn
// variable, and takes a choice of the user's, which the record keeps.
TEST(SpectrogramPlot, InTheFullRangeTheSourceBoxNamesThePlotItDrawsFromAndTakesAChoice) {
    Rig rig;
    // Two feeds make two plots, a on Plot 1 and s on Plot 2, so the text in the Source box tells
    // which variable it follows.
    rig.feed("a", series(256.0, 1024, [](double t) { return tone(t, 10.0); }));
    rig.feed("s", series(256.0, 1024, [](double t) { return tone(t, 20.0); }));
    rig.sg->add_channel("a", "a", {});
    rig.sg->add_channel("s", "s", {});
    ASSERT_EQ(rig.sg->signal_id(), "s");
    ASSERT_EQ(rig.sg->binding().kind(), AnalysisRange::Full);
    QComboBox* source = rig.sg->binding().source_combo();
    EXPECT_TRUE(source->isEnabled());
    EXPECT_EQ(source->currentText(), "Plot 2") << "the plot that holds the drawn variable";
    rig.sg->recompute();
    EXPECT_TRUE(rig.sg->spectrogram()->ok());
    EXPECT_EQ(rig.sg->spectrogram_settings().find("source_instrument")->as_string(), "")
        << "a plot named for the reading is not a choice";

    rig.sg->select_signal("a");
    EXPECT_EQ(source->currentText(), "Plot 1");

    QSignalSpy changed(rig.sg.get(), &SpectrogramPlotWidget::spectrogram_config_changed);
    // Choosing in the box counts as the user's decision: it is announced once and, unlike the plot
    // named automatically above, written to the record.
    source->setCurrentIndex(source->findData(QStringLiteral("p2")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.sg->binding().source_id(), "p2");
    rig.sg->select_signal("s");
    EXPECT_EQ(source->currentText(), "Plot 2");
    rig.sg->select_signal("a");
    EXPECT_EQ(source->currentText(), "Plot 2") << "a choice stays";
    EXPECT_EQ(rig.sg->spectrogram_settings().find("source_instrument")->as_string(), "p2");
    // Plot 2 holds only s while a is the drawn variable, so the samples must come from Plot 1
    // although the box still names Plot 2.
    rig.sg->recompute();
    EXPECT_TRUE(rig.sg->spectrogram()->ok()) << "a member the chosen plot lacks is read from another";
}

TEST(SpectrogramPlot, AnFftInItsSpectrogramRangeShowsTheSelectedFrameWithoutTransforming) {
    Rig rig;
    rig.feed("s", series(256.0, 2048, [](double t) { return tone(t, 20.0); }));
    // Shares the plot and the sample times with s but carries 50 Hz. It becomes a member of the
    // FFT only, so its spectrum cannot come from the spectrogram.
    rig.plots.front()->add_channel("m", "m", {});
    const auto [t, v] = series(256.0, 2048, [](double t) { return tone(t, 50.0); });
    rig.plots.front()->on_samples("m", t, v);
    rig.sg->add_channel("s", "s", {});
    rig.choose("spectrogram_size_combo", 256);
    rig.sg->recompute();

    // Declared after the rig and so destroyed before the plot and the spectrogram it is given
    // pointers to.
    FFTPlotWidget fft;
    fft.set_scope_sources({{"p1", "Plot 1", rig.plots.front().get()}});
    fft.set_spectrogram_sources({{"sg", "Tones", rig.sg.get()}});
    fft.add_channel("m", "m", {});
    QComboBox* range = fft.binding().range_combo();
    range->setCurrentIndex(range->findData(SPECTROGRAM_RANGE_DATA));
    fft.recompute();
    EXPECT_EQ(fft.empty_text(), "No point selected on \u201cTones\u201d.\n\nClick the spectrogram: this shows the "
                                "spectrum of the frame under the click.");
    // The spectrogram's variable is borrowed: shown first, never a member.
    EXPECT_EQ(fft.borrowed_id(), "s");
    EXPECT_EQ(fft.channel_ids(), QStringList{"m"});
    // Its transform settings are the spectrogram's.
    EXPECT_EQ(fft.effective_config().fft_size, 256);

    rig.sg->select_frame(4);
    // The FFT takes up the selection on a later turn of the event loop, so the result is waited
    // for.
    ASSERT_TRUE(pump_until([&] { return fft.displayed("s")->ok(); }, std::chrono::seconds(2)));
    const analysis::Spectrogram& s = *rig.sg->spectrogram();
    const auto row = s.amplitudes().row(4);
    // Exact equality instead of a tolerance: the values are the spectrogram's own row taken over,
    // where a second transform could differ in the last digits.
    EXPECT_EQ(fft.displayed("s")->amplitudes(), std::vector<double>(row.begin(), row.end()));
    // The member is transformed over the frame's stretch with the same settings.
    const analysis::Spectrum& m = *fft.displayed("m");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.metadata().fft_size, 256);
    EXPECT_NEAR(m.peaks().front().frequency, 50.0, 1.0);
    EXPECT_EQ(fft.empty_text(), QString());
}

TEST(SpectrogramPlot, ExportsTheWholeInstrumentAsAPng) {
    Rig rig;
    rig.drawn_tone();
    rig.sg->resize(640, 400);
    testing::TempDir dir;
    QStringList asked;
    QString answer;
    // Takes the place of the file dialog and records what it was asked. answer is captured by
    // reference, so the second save sees the path set in between.
    rig.sg->set_file_chooser([&](QWidget*, const QString& title, const QString& proposed, const QString& filter) {
        asked << title << proposed << filter;
        return answer;
    });
    rig.sg->save_image();  // cancelled: nothing written
    // Checked before the second save, because each call adds three more strings.
    EXPECT_EQ(asked, (QStringList{"Save spectrogram as PNG", "spectrogram.png", "PNG image (*.png)"}));
    answer = QString::fromStdString((dir.path() / "spectrogram.png").string());
    rig.sg->save_image();
    QImage saved(answer);
    ASSERT_FALSE(saved.isNull());
    // The image is in device pixels, so the widget's size is multiplied by the screen's pixel
    // ratio.
    EXPECT_EQ(saved.size(), rig.sg->size() * rig.sg->devicePixelRatioF());
}

// A long capture: the result and the picture together hold less than twice
// the amplitude matrix.
TEST(SpectrogramPlot, ALongCaptureHoldsLessThanTwiceItsAmplitudes) {
    Rig rig;
    // Ten million samples at 10 kHz are 1000 s of signal, which is why the wait below allows two
    // minutes.
    rig.feed("s", series(10000.0, 10'000'000, [](double t) { return tone(t, 1000.0); }));
    rig.sg->add_channel("s", "s", {});
    rig.sg->recompute();
    ASSERT_TRUE(pump_until([&] { return rig.sg->spectrogram()->ok(); }, std::chrono::seconds(120)));
    const analysis::Spectrogram& s = *rig.sg->spectrogram();
    const double amplitudes = static_cast<double>(s.amplitudes().size()) * sizeof(double);
    // Adds up the coefficients, the image cells and the picture. A complex coefficient takes 16
    // bytes against 8 for an amplitude, so keeping the full coefficient matrix would alone bring
    // the sum to three times the amplitudes and break the limit of two.
    const double held = amplitudes + static_cast<double>(s.coefficients().size()) * sizeof(std::complex<double>) +
                        static_cast<double>(rig.sg->image_item()->cell_bytes()) +
                        static_cast<double>(rig.sg->image_item()->image().sizeInBytes());
    EXPECT_LT(held, 2.0 * amplitudes);
    // Makes sure the capture was long enough for the result to be decimated, so the limit is
    // tested on a shortened result and not on a small one.
    EXPECT_TRUE(s.metadata().decimated());
}

}  // namespace
}  // namespace kelvara::ui
