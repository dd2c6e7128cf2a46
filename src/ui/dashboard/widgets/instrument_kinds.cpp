/*
 * Keeps one constant table of instrument kinds and answers questions about a kind by a linear
 * search through it. Both lookups hand out a pointer into that table, or null for an unknown text.
 * The callers of the lookups differ in what null means: nouns, titles and instrument_kind fall
 * back to the time plot, while the time-sync queries answer false.
 */
#include "ui/dashboard/widgets/instrument_kinds.h"

#include "shared/records/dashboard_records.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"

#include <QLatin1String>

namespace kelvara::ui {

namespace {

// Gives each widget class a plain function that fits the table's `make` pointer. Widget must be
// default-constructible and derive from QWidget; the result has no parent, so the caller takes
// ownership.
template <typename Widget>
QWidget* make() {
    return new Widget();
}

constexpr std::string_view CHART = "\U0001F4C8";
constexpr std::string_view DOTS = "\u2058";
constexpr std::string_view GRID = "\u25A6";

// Compares without building a string. The length is passed along, so `kind` needs no terminator;
// its bytes are read as Latin-1, so kind texts must stay ASCII to match.
bool same_kind(QStringView text, std::string_view kind) {
    return text == QLatin1String(kind.data(), static_cast<qsizetype>(kind.size()));
}

// Null gives false here instead of the time plot fallback, whose time_sync is true and would link
// an unknown kind.
bool takes_time_link(const InstrumentKind* kind) { return kind && kind->abilities.time_sync; }

}  // namespace

// In creation order. The kind texts are the workspace format's.
const std::vector<InstrumentKind>& instrument_kinds() {
    // Built on the first call and kept for the rest of the program, so the addresses the lookups
    // return stay valid.
    static const std::vector<InstrumentKind> kinds{
        {.kind = Instrument::KIND_PLOT,
         .noun = "Plot",
         .icon = CHART,
         .make = &make<AnalogPlotWidget>,
         .abilities = {.time_sync = true, .configure = ConfigureForm::Curves}},
        {.kind = Instrument::KIND_XY,
         .noun = "XY Plot",
         .icon = DOTS,
         .make = &make<XYPlotWidget>,
         .abilities = {.time_sync = false, .configure = ConfigureForm::XYCurves}},
        {.kind = Instrument::KIND_FFT,
         .noun = "FFT",
         .icon = GRID,
         .make = &make<FFTPlotWidget>,
         .abilities = {.time_sync = false, .configure = ConfigureForm::SpectralMembers}},
        {.kind = Instrument::KIND_SPECTROGRAM,
         .noun = "Spectrogram",
         .icon = GRID,
         .make = &make<SpectrogramPlotWidget>,
         .abilities = {.time_sync = false, .configure = ConfigureForm::SpectralMembers}},
        {.kind = Instrument::KIND_HISTOGRAM,
         .noun = "Histogram",
         .icon = GRID,
         .make = &make<HistogramPlotWidget>,
         .abilities = {.time_sync = false, .configure = ConfigureForm::HistogramDialog}},
        {.kind = Instrument::KIND_TABLE,
         .noun = "Table",
         .icon = GRID,
         .make = &make<NumericTableWidget>,
         .abilities = {.time_sync = false, .configure = ConfigureForm::TableRows}},
        {.kind = Instrument::KIND_DIGITAL,
         .noun = "Digital Plot",
         .icon = GRID,
         .make = &make<DigitalPlotWidget>,
         .abilities = {.time_sync = true, .configure = ConfigureForm::DigitalRows}},
    };
    return kinds;
}

const InstrumentKind* find_instrument_kind(std::string_view kind) {
    for (const InstrumentKind& known : instrument_kinds()) {
        if (known.kind == kind) return &known;
    }
    return nullptr;
}

const InstrumentKind* find_instrument_kind(QStringView kind) {
    for (const InstrumentKind& known : instrument_kinds()) {
        if (same_kind(kind, known.kind)) return &known;
    }
    return nullptr;
}

const InstrumentKind& default_instrument_kind() {
    // The lookup result is dereferenced unchecked, so the table must keep its KIND_PLOT entry. The
    // explicit string_view picks the overload.
    static const InstrumentKind& time_plot = *find_instrument_kind(std::string_view(Instrument::KIND_PLOT));
    return time_plot;
}

const InstrumentKind& instrument_kind(std::string_view kind) {
    const InstrumentKind* known = find_instrument_kind(kind);
    return known ? *known : default_instrument_kind();
}

QString kind_text(const InstrumentKind& kind) { return qtext(kind.kind); }

QString kind_noun(QStringView kind) {
    // Repeats the fallback of instrument_kind, which takes only a std::string_view.
    const InstrumentKind* known = find_instrument_kind(kind);
    return qtext((known ? *known : default_instrument_kind()).noun);
}

std::string default_instrument_title(std::string_view kind, int existing_instruments) {
    // With two instruments existing, the FFT kind gives "FFT 3"; an unknown kind with none
    // existing gives "Plot 1".
    return std::string(instrument_kind(kind).noun) + " " + std::to_string(existing_instruments + 1);
}

bool kind_can_time_sync(std::string_view kind) { return takes_time_link(find_instrument_kind(kind)); }

bool kind_can_time_sync(QStringView kind) { return takes_time_link(find_instrument_kind(kind)); }

}  // namespace kelvara::ui
