// What the FFT shows, apart from the widget: the order of the shown ids with
// a borrowed spectrogram variable in front, and the ranges zoom to fit frames
// for each projection and value scale.
#include "ui/dashboard/widgets/fft/fft_plot_spectra.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::ui {
namespace {

using analysis::SpectrumQuantity;

// Builds a spectrum without peaks and with default metadata. The amplitude cases leave `bins`
// empty; the Real case needs complex values and passes them.
analysis::SpectrumPtr spectrum(std::vector<double> frequencies, std::vector<double> amplitudes,
                               analysis::ComplexVector bins = {}) {
    return std::make_shared<const analysis::Spectrum>(std::move(frequencies), std::move(amplitudes), std::move(bins),
                                                      std::vector<analysis::SpectrumPeak>{},
                                                      analysis::SpectrumMetadata{});
}

// Adds to the container that members() hands out and then refreshes the id list, so that both name
// the same members before a test reads them. A null label is allowed: label() then answers with
// the id.
void add_member(FftSpectra& spectra, const std::string& id, const QString& label) {
    spectra.members().add(SpectralMember{id, label, {}});
    spectra.refresh_member_ids();
}

TEST(FftPlotSpectra, ABorrowedVariableIsShownFirstUnderItsSpectrogramLabel) {
    FftSpectra spectra;
    add_member(spectra, "a", "motor.a");
    add_member(spectra, "b", QString());
    EXPECT_EQ(spectra.shown_ids(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(spectra.position("b"), 1u);

    // The borrowed id takes position 0 and moves each member back by one, so "b" goes from 1 to 2.
    spectra.set_borrowed("s", "speed");
    EXPECT_EQ(spectra.shown_ids(), (std::vector<std::string>{"s", "a", "b"}));
    EXPECT_EQ(*spectra.first_shown(), "s");
    EXPECT_EQ(spectra.position("s"), 0u);
    EXPECT_EQ(spectra.position("b"), 2u);
    EXPECT_EQ(spectra.label("s"), "speed");
    EXPECT_EQ(spectra.label("a"), "motor.a");
    EXPECT_EQ(spectra.label("b"), "b");
    // The borrowed variable is no member: the window's list does not name it.
    EXPECT_EQ(spectra.member_ids(), (QStringList{"a", "b"}));

    // An empty id ends the borrowing. "s" is then unknown, and its label falls back to the id
    // itself, as for "b" above.
    spectra.set_borrowed({}, {});
    EXPECT_EQ(*spectra.first_shown(), "a");
    EXPECT_EQ(spectra.label("s"), "s");
}

TEST(FftPlotSpectra, ZoomToFitFramesEveryShownSpectrumPerProjectionAndScale) {
    struct Case {
        const char* name;
        SpectrumQuantity quantity;
        bool log;
        std::vector<analysis::SpectrumPtr> shown;
        std::optional<FftSpectra::Frame> expected;
    };
    // Three bins with real part 2 give a value range of 2 to 2. The frame widens it to 1 to 3 and
    // then adds 5% of that span, 0.1, at each end.
    const analysis::ComplexVector flat(3, std::complex<double>(2.0, 0.0));
    // In the first case x joins both spectra, 0.5 to 4, and the top is the larger peak 3 plus 5%.
    // In the log case the peak 10 lies at 1, so 1e-6 (at -6) is cut off at 1 - 4 = -3, with a
    // margin of 0.02 * 4 below.
    const std::vector<Case> cases{
        {"amplitude from zero with headroom",
         SpectrumQuantity::Amplitude,
         false,
         {spectrum({1, 2, 3}, {0.5, 2, 1}), spectrum({0.5, 4}, {1, 3})},
         FftSpectra::Frame{0.5, 4, 0, 3 * 1.05}},
        {"an all-zero amplitude still gets a range",
         SpectrumQuantity::Amplitude,
         false,
         {spectrum({1, 2}, {0, 0})},
         FftSpectra::Frame{1, 2, 0, 1}},
        {"log: at most four decades below the top, room for the labels above",
         SpectrumQuantity::Amplitude,
         true,
         {spectrum({1, 2, 3}, {1e-6, 10, 1})},
         FftSpectra::Frame{1, 3, -3 - 0.02 * 4, 1 + PEAK_LABEL_HEADROOM * 4}},
        {"log: nothing above zero frames nothing",
         SpectrumQuantity::Amplitude,
         true,
         {spectrum({1, 2}, {0, -1})},
         std::nullopt},
        {"a flat projection gets one unit either side",
         SpectrumQuantity::Real,
         false,
         {spectrum({1, 2, 3}, {2, 2, 2}, flat)},
         FftSpectra::Frame{1, 3, 1 - 0.1, 3 + 0.1}},
        {"no spectrum frames nothing", SpectrumQuantity::Amplitude, false, {analysis::empty_spectrum()}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FftSpectra spectra;
        spectra.set_quantity(c.quantity);
        spectra.set_log_y(c.log);
        // Each spectrum needs a member as well as a result under the same id, since fit() is asked
        // about the shown ids.
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            const std::string id = "m" + std::to_string(i);
            add_member(spectra, id, QString());
            spectra.results().emplace(id, c.shown[i]);
        }
        const std::optional<FftSpectra::Frame> frame = spectra.fit();
        // Once both sides agree on having a value, the check of `frame` below also covers reading
        // `expected`.
        ASSERT_EQ(frame.has_value(), c.expected.has_value());
        if (!frame) continue;
        EXPECT_DOUBLE_EQ(frame->x_min, c.expected->x_min);
        EXPECT_DOUBLE_EQ(frame->x_max, c.expected->x_max);
        EXPECT_DOUBLE_EQ(frame->y_min, c.expected->y_min);
        EXPECT_DOUBLE_EQ(frame->y_max, c.expected->y_max);
    }
}

}  // namespace
}  // namespace kelvara::ui
