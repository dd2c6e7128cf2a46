#pragma once
// Optional operations of the spectral instruments (spectrogram, FFT) and of
// the histogram, found on an instrument widget with capability<>() like the
// others. The Analysis panel's modules measure an instrument only through
// these.
#include "processing/analysis/spectral/peaks.h"
#include "processing/analysis/statistics/statistics.h"
#include "shared/json/json_value.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace kelvara::ui {

// The instrument's id and title, pushed by the window after every structural
// change and rename (the spectrogram labels what it publishes with the title).
class InstrumentIdentity {
public:
    virtual ~InstrumentIdentity() = default;
    virtual void set_instrument_identity(const QString& instrument_id, const QString& title) = 0;
};

// An instrument whose settings panel a Configure dialog borrows: the panel is
// a hidden child of the instrument; returning it hides it and makes the
// instrument its parent again.
class SettingsPanelLender {
public:
    virtual ~SettingsPanelLender() = default;
    virtual QWidget* settings_panel() = 0;
    virtual void return_settings_panel() = 0;
};

// A frequency for display: "--" for none, kHz from 1000 up, mHz below 0.01,
// else Hz; four significant digits with thousands separators.
QString format_frequency(std::optional<double> hz);
// The same text written into `out` (Latin-1, no terminator), allocating
// nothing; answers its length.
inline constexpr std::size_t FREQUENCY_TEXT_CAPACITY = 64;
std::size_t format_frequency_to(std::optional<double> hz, std::array<char, FREQUENCY_TEXT_CAPACITY>& out);

// One listed peak: (channel id, index in its spectrum's peaks).
using PeakId = std::pair<std::string, std::size_t>;

// What a placed frequency cursor reads: its frequency and the displayed value
// of every member at the bin nearest to it.
struct FrequencyCursorReading {
    double frequency = 0.0;
    std::map<std::string, double> values;
};

// An instrument that lists the peaks of its members' spectra (the FFT). It
// announces changes with its base's signals peaks_changed(), peak_selected()
// and frequency_cursors_changed() (InstrumentBase).
class PeakListing {
public:
    virtual ~PeakListing() = default;
    // One group per displayed member, in display order.
    virtual std::vector<analysis::PeakGroup> peak_groups() const = 0;
    // Switches listing, markers and snapping of one member's peaks.
    virtual void set_peaks_analysed(const QString& channel_id, bool analysed) = 0;
    virtual std::int64_t max_peaks() const = 0;
    virtual void set_max_peaks(std::int64_t count) = 0;
    // Selects a peak (and brings a cursor to it), or clears the selection.
    virtual void select_peak(const std::optional<PeakId>& peak, bool move_cursor = true) = 0;
    virtual std::optional<PeakId> selected_peak_index() const = 0;
    // Per placed cursor, under its name ("A", "B").
    virtual std::map<std::string, FrequencyCursorReading> cursor_values() const = 0;
};

// One member's overall statistics as the histogram measured them.
struct DistributionRow {
    QString channel_id;
    QString name;
    QColor color;
    // Absent when the member has nothing to report.
    std::optional<analysis::SignalStatistics> statistics;
};

// An instrument that reports the distribution statistics of its members (the
// histogram); it announces new results with its base's distribution_changed()
// (InstrumentBase).
class DistributionListing {
public:
    virtual ~DistributionListing() = default;
    virtual std::vector<DistributionRow> distribution_rows() const = 0;
    // How the first member's bars were built, on one line.
    virtual QString metadata_text() const = 0;
};

}  // namespace kelvara::ui
