#pragma once
// How a spectrogram is coloured: display units (linear or dB), the two
// levels the ends of the colour map stand for, and the colour map's name.
// Plain data; changing a colour never costs a transform.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "processing/analysis/spectral/spectrogram.h"

namespace kelvara::analysis {

inline constexpr double AUTO_LOG_SPAN_DB = 80.0;
inline constexpr double DB_FLOOR_RATIO = 1e-12;
inline constexpr double DB_ABSOLUTE_FLOOR = 1e-30;
inline constexpr std::array<std::string_view, 5> COLOR_MAPS{"viridis", "inferno", "plasma", "magma", "CET-L16"};
inline constexpr std::string_view DEFAULT_COLOR_MAP = "viridis";

enum class AmplitudeScale { Linear, Logarithmic };
enum class DynamicRangeMode { Auto, Manual };

std::string_view value(AmplitudeScale s);
std::string_view label(AmplitudeScale s);
std::string_view tooltip(AmplitudeScale s);
std::string_view unit(AmplitudeScale s);
AmplitudeScale amplitude_scale_from_value(std::string_view v, AmplitudeScale fallback = AmplitudeScale::Logarithmic);

std::string_view value(DynamicRangeMode m);
std::string_view label(DynamicRangeMode m);
std::string_view tooltip(DynamicRangeMode m);
DynamicRangeMode range_mode_from_value(std::string_view v, DynamicRangeMode fallback = DynamicRangeMode::Auto);

// The largest finite amplitude times 1e-12, never below 1e-30.
double picture_floor(const RealMatrix& amplitudes);
// Amplitudes in display units; the logarithmic scale uses `floor` or else the
// picture floor, and keeps NaN as NaN.
RealMatrix to_display(AmplitudeScale scale, const RealMatrix& amplitudes, std::optional<double> floor = std::nullopt);
// One value in display units (what a pointer readout shows).
std::optional<double> value_to_display(AmplitudeScale scale, std::optional<double> amplitude,
                                       std::optional<double> floor = std::nullopt);

struct SpectrogramDisplay {
    AmplitudeScale scale = AmplitudeScale::Logarithmic;
    DynamicRangeMode range_mode = DynamicRangeMode::Auto;
    double range_min = -100.0;
    double range_max = 0.0;
    std::string color_map{DEFAULT_COLOR_MAP};

    rapidjson::Value to_dict(dict::Allocator& allocator) const;
    static SpectrogramDisplay from_dict(const rapidjson::Value& dict);
    bool operator==(const SpectrogramDisplay&) const = default;
};

class DisplayImage;
using DisplayImagePtr = std::shared_ptr<const DisplayImage>;

class DisplayImage {
public:
    DisplayImage() = default;
    DisplayImage(RealMatrix matrix, std::pair<double, double> levels, std::string unit, AmplitudeScale scale)
        : matrix_(std::move(matrix)), levels_(levels), unit_(std::move(unit)), scale_(scale) {}

    const RealMatrix& matrix() const { return matrix_; }
    std::pair<double, double> levels() const { return levels_; }
    const std::string& unit() const { return unit_; }
    AmplitudeScale scale() const { return scale_; }
    bool ok() const { return matrix_.size() > 0; }

private:
    RealMatrix matrix_;
    std::pair<double, double> levels_{0.0, 1.0};
    std::string unit_;
    AmplitudeScale scale_ = AmplitudeScale::Logarithmic;
};

const DisplayImagePtr& empty_image();

std::pair<double, double> resolve_levels(const RealMatrix& matrix, const SpectrogramDisplay& display);
DisplayImagePtr resolve_display(const SpectrogramPtr& spectrogram,
                                const std::optional<SpectrogramDisplay>& display = std::nullopt,
                                std::optional<SpectrumQuantity> quantity = std::nullopt);

}  // namespace kelvara::analysis
