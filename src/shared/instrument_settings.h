#pragma once
// Settings that the XY, Digital Plot, FFT, spectrogram and histogram
// instruments keep in their workspace record. The analysis settings are
// objects each instrument writes and reads itself; everyone else stores them
// without looking inside.
#include <array>
#include <string_view>

namespace kelvara {

// The instrument kinds a workspace records.
inline constexpr std::array<std::string_view, 7> INSTRUMENT_KINDS{"plot", "xy",    "fft",    "spectrogram",
                                                                  "histogram", "table", "digital"};

// Keys of the instrument record that hold an instrument's own settings object;
// an empty one is left out of the file.
inline constexpr std::array<std::string_view, 6> INSTRUMENT_SETTINGS_KEYS{"overlays", "regressions", "fft",
                                                                          "spectrogram", "histogram", "digital"};

// The XY instrument draws its points one way only.
inline constexpr std::string_view XY_RENDER_SCATTER = "scatter";

// The drawing mode an XY instrument uses for a stored mode text: any value
// reads as "scatter".
constexpr std::string_view xy_render_mode(std::string_view /*stored*/) { return XY_RENDER_SCATTER; }

}  // namespace kelvara
