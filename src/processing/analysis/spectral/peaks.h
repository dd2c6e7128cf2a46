#pragma once
// Presentation records of the peak list shared by the FFT instrument and the
// analysis panel. Detection lives with the spectrum (find_peaks).

#include <cstddef>
#include <string>
#include <vector>

namespace kelvara::analysis {

struct PeakEntry {
    // The peak's place in its variable's own list, strongest first; with the
    // channel id it names one peak everywhere.
    std::size_t index = 0;
    double frequency = 0.0;
    double amplitude = 0.0;
    bool operator==(const PeakEntry&) const = default;
};

struct PeakGroup {
    std::string channel_id;
    std::string label;
    std::string color;
    // Whether the variable's peaks are listed, drawn and offered to snapping;
    // a variable that is not analysed still forms a group with no entries.
    bool analysed = true;
    std::vector<PeakEntry> peaks;
    bool operator==(const PeakGroup&) const = default;
};

}  // namespace kelvara::analysis
