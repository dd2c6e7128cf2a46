// Colouring a spectrogram: display units, levels, the settings record and
// the colour-map tables.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <limits>

#include "processing/analysis/spectral/color_maps.h"
#include "processing/analysis/spectral/spectrogram_display.h"
#include "spectral_test_signal.h"
#include "support/non_finite.h"

namespace kelvara::analysis {
namespace {

using kelvara::testing::NaN;

// A spectrogram holding exactly the given amplitudes (and complex bins).
SpectrogramPtr with_amplitudes(RealMatrix amplitudes, ComplexMatrix coefficients = {}) {
    // The sizes are read before the matrix is moved into the spectrogram below. Both axes simply
    // count up from 0, so a row or bin index is also its time or frequency.
    const auto bins = static_cast<std::size_t>(amplitudes.cols());
    std::vector<double> freqs(bins);
    for (std::size_t k = 0; k < bins; ++k) freqs[k] = static_cast<double>(k);
    std::vector<double> times(static_cast<std::size_t>(amplitudes.rows()));
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = static_cast<double>(i);
    return std::make_shared<const Spectrogram>(std::move(times), std::move(freqs), std::move(amplitudes),
                                               std::move(coefficients), SpectrogramMetadata{});
}

TEST(SpectrogramDisplayMapping, DecibelsUseThePictureFloor) {
    // The logarithm has a floor at 1e-12 of the matrix's peak. With a peak of 1 the zero becomes
    // 20 * log10(1e-12) = -240 dB, while NaN passes through as NaN and stays a gap in the picture.
    RealMatrix peak_and_zero(1, 3);
    peak_and_zero << 1.0, 0.0, NaN;
    const auto image = resolve_display(with_amplitudes(peak_and_zero));
    ASSERT_TRUE(image->ok());
    EXPECT_NEAR(image->matrix()(0, 0), 0.0, 1e-12);
    EXPECT_NEAR(image->matrix()(0, 1), -240.0, 1e-9);
    EXPECT_TRUE(std::isnan(image->matrix()(0, 2)));
    // Automatic levels on the decibel scale reach at most 80 dB below the maximum, so the -240
    // does not stretch the colour range.
    EXPECT_EQ(image->levels(), std::pair(-80.0, 0.0));
    EXPECT_EQ(image->unit(), "dB");

    // With no signal the relative floor would be 0, whose logarithm is infinite. An absolute floor
    // of 1e-30 takes over and gives -600 dB; the flat image then gets levels one unit apart.
    const auto zeros = resolve_display(with_amplitudes(RealMatrix::Zero(2, 3)));
    EXPECT_NEAR(zeros->matrix()(1, 2), -600.0, 1e-9);
    EXPECT_NEAR(zeros->levels().first, -600.0, 1e-9);
    EXPECT_NEAR(zeros->levels().second, -599.0, 1e-9);

    // The floor follows the signal's own units.
    RealMatrix small(1, 2);
    small << 1e-3, 0.0;
    // The peak of 1e-3 puts the floor at 1e-15, which is -300 dB. The zero thus stays 240 dB below
    // the peak, as in the first matrix.
    EXPECT_NEAR(to_display(AmplitudeScale::Logarithmic, small)(0, 1), 20 * std::log10(1e-15), 1e-9);
    EXPECT_EQ(to_display(AmplitudeScale::Linear, small), small);
}

TEST(SpectrogramDisplayMapping, LevelsFromTheModeAndTheMatrix) {
    struct Case {
        AmplitudeScale scale;
        DynamicRangeMode mode;
        double stored_min;
        double stored_max;
        RealMatrix matrix;
        std::pair<double, double> levels;
    };
    // Levels come out ascending and never equal. A flat matrix of 3 gives 3 to 4, reversed manual
    // limits are swapped, and 5 to 5 becomes 5 to 6. A matrix with no finite value, or no value at
    // all, gives 0 to 1. The last two cases share a matrix: the logarithmic scale cuts -200 to -10
    // - 80 = -90, the linear one keeps it.
    const std::vector<Case> cases{
        {AmplitudeScale::Linear, DynamicRangeMode::Auto, -100, 0, RealMatrix::Constant(2, 2, 3.0), {3.0, 4.0}},
        {AmplitudeScale::Linear, DynamicRangeMode::Auto, -100, 0, RealMatrix::Constant(2, 2, NaN), {0.0, 1.0}},
        {AmplitudeScale::Linear, DynamicRangeMode::Auto, -100, 0, RealMatrix{}, {0.0, 1.0}},
        {AmplitudeScale::Linear, DynamicRangeMode::Manual, 0, -100, RealMatrix::Constant(1, 1, 7.0), {-100, 0}},
        {AmplitudeScale::Logarithmic, DynamicRangeMode::Manual, 5, 5, RealMatrix::Constant(1, 1, 7.0), {5, 6}},
        {AmplitudeScale::Logarithmic,
         DynamicRangeMode::Auto,
         -100,
         0,
         (RealMatrix(1, 3) << -200, -50, -10).finished(),
         {-90, -10}},
        {AmplitudeScale::Linear,
         DynamicRangeMode::Auto,
         -100,
         0,
         (RealMatrix(1, 3) << -200, -50, -10).finished(),
         {-200, -10}},
    };
    for (const auto& c : cases) {
        SpectrogramDisplay d;
        d.scale = c.scale;
        d.range_mode = c.mode;
        d.range_min = c.stored_min;
        d.range_max = c.stored_max;
        // The matrix is taken as already being in display units, so -200 is read as decibels in
        // the logarithmic case and is not converted again.
        EXPECT_EQ(resolve_levels(c.matrix, d), c.levels) << value(c.scale) << " " << value(c.mode);
    }
}

TEST(SpectrogramDisplayMapping, OtherQuantitiesAreDrawnLinearly) {
    ComplexMatrix bins(1, 2);
    // The two bins are i, with phase pi / 2 and real part 0, and -2, with phase pi and real part
    // -2. The expected values below follow from them.
    bins << std::complex(0.0, 1.0), std::complex(-2.0, 0.0);
    const auto sg = with_amplitudes(bins.cwiseAbs(), bins);
    SpectrogramDisplay manual;
    manual.range_mode = DynamicRangeMode::Manual;
    const auto phase = resolve_display(sg, manual, SpectrumQuantity::Phase);
    EXPECT_EQ(phase->unit(), "rad");
    EXPECT_EQ(phase->scale(), AmplitudeScale::Linear);
    // Manual limits are applied as stored, even to radians; the stored defaults are -100 and 0.
    EXPECT_EQ(phase->levels(), std::pair(-100.0, 0.0));
    EXPECT_DOUBLE_EQ(phase->matrix()(0, 0), M_PI / 2);
    // The switch to a linear scale belongs to the image. The caller's settings keep their
    // logarithmic scale for the next time amplitudes are drawn.
    EXPECT_EQ(manual.scale, AmplitudeScale::Logarithmic);

    const auto real = resolve_display(sg, std::nullopt, SpectrumQuantity::Real);
    EXPECT_EQ(real->unit(), "");
    EXPECT_EQ(real->levels(), std::pair(-2.0, 0.0));  // linear auto levels, no 80 dB clamp

    // A refused spectrogram on the logarithmic scale: an empty image in dB.
    const std::vector<double> one{1.0};
    const auto refused = resolve_display(compute_spectrogram(one, one));
    EXPECT_FALSE(refused->ok());
    EXPECT_EQ(refused->unit(), "dB");
    EXPECT_FALSE(resolve_display(nullptr)->ok());
    EXPECT_FALSE(empty_image()->ok());
}

TEST(SpectrogramDisplayMapping, ReadoutValues) {
    // Doubling an amplitude adds 20 * log10(2) = 6.0206 dB. The optional third argument is the
    // floor: 1e-6 gives -120 dB, but 1e-40 is raised to the absolute 1e-30 and gives -600 dB. A
    // missing value stays missing on the logarithmic scale.
    EXPECT_NEAR(*value_to_display(AmplitudeScale::Logarithmic, 2.0), 6.0206, 1e-4);
    EXPECT_NEAR(*value_to_display(AmplitudeScale::Logarithmic, 0.0), -600.0, 1e-9);
    EXPECT_NEAR(*value_to_display(AmplitudeScale::Logarithmic, 0.0, 1e-6), -120.0, 1e-9);
    EXPECT_NEAR(*value_to_display(AmplitudeScale::Logarithmic, 0.0, 1e-40), -600.0, 1e-9);
    EXPECT_EQ(value_to_display(AmplitudeScale::Logarithmic, std::nullopt), std::nullopt);
    EXPECT_EQ(value_to_display(AmplitudeScale::Linear, 0.25), 0.25);
}

TEST(SpectrogramDisplayRecord, ReadsEachFieldTolerantly) {
    auto read = [](const char* json) {
        rapidjson::Document d;
        // The flag lets the parser accept a bare NaN. Without it the whole text would be rejected,
        // and the range_min case would no longer reach the field it is about.
        d.Parse<rapidjson::kParseNanAndInfFlag>(json);
        return SpectrogramDisplay::from_dict(d);
    };
    // A bad field falls back alone and the rest are still read: "cubic" and "loud" give the
    // defaults, while the numeric string "-20" is accepted.
    const auto odd = read(R"({"scale":"cubic","range_mode":"manual","range_min":"loud","range_max":"-20",
                             "color_map":"turbo"})");
    EXPECT_EQ(odd.scale, AmplitudeScale::Logarithmic);
    EXPECT_EQ(odd.range_mode, DynamicRangeMode::Manual);
    EXPECT_EQ(odd.range_min, -100.0);
    EXPECT_EQ(odd.range_max, -20.0);
    // An unknown map name is kept in the record, although no table exists for it. The fallback to
    // viridis happens at lookup, in color_map_or_default; an empty or non-string name is replaced
    // on reading.
    EXPECT_EQ(odd.color_map, "turbo");
    EXPECT_EQ(read(R"({"range_min":NaN,"color_map":""})").range_min, -100.0);
    EXPECT_EQ(read(R"({"color_map":""})").color_map, "viridis");
    EXPECT_EQ(read(R"({"color_map":5})").color_map, "viridis");
    EXPECT_EQ(read("[]"), SpectrogramDisplay{});

    SpectrogramDisplay stored;
    stored.scale = AmplitudeScale::Linear;
    stored.range_mode = DynamicRangeMode::Manual;
    stored.range_min = -3.5;
    stored.range_max = 12.0;
    stored.color_map = "CET-L16";
    rapidjson::Document doc;
    const auto d = stored.to_dict(doc.GetAllocator());
    // All five fields are written, so the equality below does not depend on a default filling in
    // for a missing one.
    EXPECT_EQ(d.MemberCount(), 5u);
    EXPECT_EQ(SpectrogramDisplay::from_dict(d), stored);
}

TEST(ColorMaps, EveryOfferedNameHasItsPublishedTable) {
    struct Known {
        std::string_view name;
        Rgb first;
        Rgb last;
    };
    // End points of the published tables.
    for (const Known& k : {Known{"viridis", {0.267004, 0.004874, 0.329415}, {0.993248, 0.906157, 0.143936}},
                           Known{"inferno", {0.001462, 0.000466, 0.013866}, {0.988362, 0.998364, 0.644924}},
                           Known{"plasma", {0.050383, 0.029803, 0.527975}, {0.940015, 0.975158, 0.131326}},
                           Known{"magma", {0.001462, 0.000466, 0.013866}, {0.987053, 0.991438, 0.749504}},
                           Known{"CET-L16", {0.066001, 0.066024, 0.066019}, {0.97718, 0.97737, 0.97732}}}) {
        const auto table = color_map_table(k.name);
        ASSERT_TRUE(table) << k.name;
        ASSERT_EQ(table->size(), 256u);
        EXPECT_NEAR(table->front().r, k.first.r, 1e-6) << k.name;
        EXPECT_NEAR(table->front().b, k.first.b, 1e-6) << k.name;
        EXPECT_NEAR(table->back().g, k.last.g, 1e-3) << k.name;
    }
    for (const auto name : COLOR_MAPS) EXPECT_TRUE(color_map_table(name)) << name;
    EXPECT_FALSE(color_map_table("turbo"));
    // The data pointers are compared, which shows that the fallback hands out the viridis table
    // itself rather than a copy with equal colours.
    EXPECT_EQ(color_map_or_default("turbo").data(), color_map_table("viridis")->data());
    EXPECT_EQ(color_map_or_default("magma").data(), color_map_table("magma")->data());

    const auto viridis = *color_map_table("viridis");
    // A position of 0 to 1 spans 255 steps between 256 entries, so 0.5 / 255 lies midway between
    // entries 0 and 1, and the colour is their average. Positions above 1 take the last entry and
    // NaN the first.
    const Rgb mid = color_at(viridis, 0.5 / 255.0);
    EXPECT_NEAR(mid.g, (viridis[0].g + viridis[1].g) / 2, 1e-12);
    EXPECT_EQ(color_at(viridis, 2.0).r, viridis.back().r);
    EXPECT_EQ(color_at(viridis, NaN).r, viridis.front().r);
}

}  // namespace
}  // namespace kelvara::analysis
