/*
 * Holds the column catalogue and turns measurements into cell text by looking up what the
 * catalogue says. A format_cell() call finds its column by key, the column's source picks the
 * statistics or the timing record, its field picks the value and its fmt picks the formatter.
 * These links are plain strings, so a field name in the catalogue must match one tested in
 * statistics_field() or timing_field(), or the cell reads as undefined. cell_number() follows the
 * same path but stops at the number.
 */
#include "processing/analysis/statistics/columns.h"

#include "shared/text/number_format.h"
#include "shared/text/number_text.h"

#include <cmath>
#include <cstdint>

namespace kelvara::analysis {

namespace {

// Leaves field empty, which makes is_measurement() false and keeps cell() from looking for a
// value. default_visible keeps its initial true, so default_visible() in the column configuration
// picks these columns up as well.
StatColumn fixed_column(std::string key, std::string title, int width, std::string tooltip) {
    StatColumn c;
    c.key = std::move(key);
    c.title = std::move(title);
    c.tooltip = std::move(tooltip);
    c.fixed = true;
    c.width = width;
    return c;
}

// The visible argument is just the default for a column the user's arrangement does not mention.
// unknown_when_missing matters for timing columns alone, as statistics_cell() does not read it.
StatColumn measured(std::string key, std::string title, std::string_view source, std::string field,
                    std::string_view fmt, bool visible, int width, std::string tooltip,
                    bool unknown_when_missing = false) {
    StatColumn c;
    c.key = std::move(key);
    c.title = std::move(title);
    c.tooltip = std::move(tooltip);
    c.default_visible = visible;
    c.field = std::move(field);
    c.source = std::string(source);
    c.fmt = std::string(fmt);
    c.width = width;
    c.unknown_when_missing = unknown_when_missing;
    return c;
}

std::vector<StatColumn> build_catalogue() {
    const auto S = SOURCE_STATISTICS;
    const auto T = SOURCE_TIMING;
    const auto C = SOURCE_CURSOR;
    // The middle of both cursor tooltips; each column adds its own letter and the end of the
    // sentence.
    const std::string cursor_tip =
        " (the sample nearest the cursor, as drawn). Independent of the analysis range; undefined while "
        "cursor ";
    // The order here is the default display order, which ColumnConfig::defaults() copies
    // unchanged, so the fixed columns have to stand first. It also decides where a column missing
    // from a stored arrangement is inserted. The keys are what gets stored: after a renaming, the
    // old key is dropped as unknown and the column comes back as a new one with its default
    // visibility.
    return {
        fixed_column("analyze", "Analyze", 60,
                     "Include this signal in the analysis (independent of whether its curve is visible on "
                     "the plot)"),
        fixed_column("signal", "Signal", 150, "Signal name as shown on the plot"),
        fixed_column("status", "Status", 55,
                     "Variable state \u2014 the same indicator used in the Variables panel"),
        measured("count", "Points", S, "count", FMT_INTEGER, true, 80, "Number of samples in the selected range"),
        measured("mean", "Mean", S, "mean", FMT_NUMBER, true, 80, "Arithmetic mean"),
        measured("stddev", "StdDev", S, "stddev", FMT_NUMBER, true, 80, "Standard deviation (population, ddof=0)"),
        measured("sem", "SEM", S, "sem", FMT_NUMBER, false, 80,
                 "Standard error of the mean \u2014 how precisely the mean of this range estimates the "
                 "signal's mean (sample standard deviation, ddof=1, divided by \u221an). Undefined for a "
                 "single sample."),
        measured("rms", "RMS", S, "rms", FMT_NUMBER, true, 80, "Root mean square"),
        measured("integral", "Integral", S, "integral", FMT_NUMBER, true, 90,
                 "Time integral \u222b x dt of the signal over the selected range (trapezoidal, over the "
                 "values as drawn). Undefined for a range holding fewer than two samples. Its accumulation "
                 "over time can be drawn on the plot from the row menu \u2014 Draw on plot \u25b8 Integral "
                 "curve."),
        measured("minimum", "Min", S, "minimum", FMT_NUMBER, true, 80, "Smallest sample in the selected range"),
        measured("maximum", "Max", S, "maximum", FMT_NUMBER, true, 80, "Largest sample in the selected range"),
        measured("peak_to_peak", "Pk-Pk", S, "peak_to_peak", FMT_NUMBER, false, 80,
                 "Peak-to-peak (max \u2212 min)"),
        measured("variance", "Variance", S, "variance", FMT_NUMBER, false, 80, "Variance (population, ddof=0)"),
        measured("median", "Median", S, "median", FMT_NUMBER, false, 80, "Median sample value"),
        measured("cursor_a", "At A", C, "value_a", FMT_NUMBER, true, 80,
                 "Value of the signal at cursor A" + cursor_tip + "A is not placed."),
        measured("cursor_b", "At B", C, "value_b", FMT_NUMBER, true, 80,
                 "Value of the signal at cursor B" + cursor_tip + "B is not placed."),
        measured("update_rate", "Update rate", T, "estimated_update_rate", FMT_RATE, true, 95,
                 "Estimated rate at which the firmware writes this variable, inferred from how often its "
                 "value changes between samples. \u201c\u2265\u201d means the value changes at nearly every "
                 "sample, so this is the acquisition rate acting as a lower bound \u2014 read it with the "
                 "Confidence column.",
                 true),
        measured("confidence", "Confidence", T, "confidence", FMT_CONFIDENCE, true, 85,
                 "How far the estimated update rate can be trusted: High (many transitions, steady period), "
                 "Medium (few transitions or an unsteady period), Limited (changes every sample \u2014 "
                 "bounded by the acquisition rate), Low (too few changes to tell)"),
        measured("acq_rate", "Acq rate", T, "acquisition_rate", FMT_RATE, false, 90,
                 "Rate at which Kelvara sampled this variable over the selected range \u2014 a property of "
                 "the tool and the probe, not of the firmware"),
        measured("update_period", "Update period", T, "estimated_period", FMT_SECONDS, false, 100,
                 "Mean interval between observed value changes (1 / update rate)", true),
        measured("update_jitter", "Jitter", T, "period_stddev", FMT_SECONDS, false, 85,
                 "Spread of the intervals between value changes (standard deviation over the observed "
                 "periods) \u2014 how steady the firmware's update cadence looks"),
        measured("transitions", "Changes", T, "transition_count", FMT_INTEGER, false, 80,
                 "Number of value changes observed in the selected range \u2014 the evidence the update rate "
                 "is inferred from"),
    };
}

// %.3g, as C's printf writes it in the C locale.
std::string sig3(double value) { return general_text(value, 3); }

// An absent value and an unrecognised field both come back empty, and statistics_cell() shows both
// as PLACEHOLDER. The integral, for one, is absent when compute_statistics() got no timestamps or
// a different number of them than values. The count is widened to double so that one return type
// serves all fields.
std::optional<double> statistics_field(const SignalStatistics& s, std::string_view field) {
    if (field == "count") return static_cast<double>(s.count);
    if (field == "mean") return s.mean;
    if (field == "stddev") return s.stddev;
    if (field == "sem") return s.sem;
    if (field == "rms") return s.rms;
    if (field == "integral") return s.integral;
    if (field == "minimum") return s.minimum;
    if (field == "maximum") return s.maximum;
    if (field == "peak_to_peak") return s.peak_to_peak;
    if (field == "variance") return s.variance;
    if (field == "median") return s.median;
    return std::nullopt;
}

// The confidence is not among these fields because it is a label and not a number; timing_cell()
// handles it before calling here.
std::optional<double> timing_field(const SignalTiming& t, std::string_view field) {
    if (field == "estimated_update_rate") return t.estimated_update_rate;
    if (field == "acquisition_rate") return t.acquisition_rate;
    if (field == "estimated_period") return t.estimated_period;
    if (field == "period_stddev") return t.period_stddev;
    if (field == "transition_count") return static_cast<double>(t.transition_count);
    if (field == "sample_count") return static_cast<double>(t.sample_count);
    return std::nullopt;
}

// The cast drops any fraction. The integer columns hold counts that were widened to double, so
// they come back whole.
std::string whole_number(double value) {
    return std::to_string(static_cast<std::int64_t>(value));
}

std::string timing_cell(const StatColumn& col, const SignalTiming* timing) {
    // Without samples even the columns marked unknown_when_missing read PLACEHOLDER; UNKNOWN is
    // kept for a window that has samples but does not yield the value.
    if (timing == nullptr || !timing->has_samples()) return std::string(PLACEHOLDER);
    // This has to come before the field lookup, which has no entry for the confidence and would
    // turn it into a missing value.
    if (col.fmt == FMT_CONFIDENCE) return std::string(confidence_label(timing->confidence));
    const auto value = timing_field(*timing, col.field);
    // With samples but no estimate, the update rate and the update period read UNKNOWN, while the
    // jitter reads PLACEHOLDER.
    if (!value) return std::string(col.unknown_when_missing ? UNKNOWN : PLACEHOLDER);
    if (col.fmt == FMT_RATE) {
        // The lower bound applies to the estimated update rate. The acquisition rate goes through
        // the same format and must not take the mark over from the shared timing record.
        return format_rate(*value, col.field == "estimated_update_rate" && timing->rate_is_lower_bound);
    }
    if (col.fmt == FMT_SECONDS) return format_seconds(*value);
    if (col.fmt == FMT_INTEGER) return whole_number(*value);
    return format_number(*value);
}

std::string statistics_cell(const StatColumn& col, const SignalStatistics* statistics) {
    // An empty window makes the count column read PLACEHOLDER too, not 0.
    if (statistics == nullptr || statistics->count == 0) return std::string(PLACEHOLDER);
    const auto value = statistics_field(*statistics, col.field);
    if (!value) return std::string(PLACEHOLDER);
    if (col.fmt == FMT_INTEGER) return whole_number(*value);
    return format_number(*value);
}

// Either record may be null, since the column's source decides which one is read and both cell
// functions test for null. Cursor columns count as measurements but have their value in neither
// record, so they end here; format_cursor_value() writes their text.
std::string cell(const SignalStatistics* statistics, const SignalTiming* timing, std::string_view key) {
    const StatColumn* col = column(key);
    if (col == nullptr || !col->is_measurement() || col->is_cursor()) return std::string(PLACEHOLDER);
    if (col->is_timing()) return timing_cell(*col, timing);
    return statistics_cell(*col, statistics);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The keys come
// out in catalogue order.
std::vector<std::string> keys_where(bool (*keep)(const StatColumn&)) {
    std::vector<std::string> out;
    for (const auto& c : COLUMNS()) {
        if (keep(c)) out.push_back(c.key);
    }
    return out;
}

}  // namespace

const std::vector<StatColumn>& COLUMNS() {
    // Built on the first call, which makes it usable from other static initialisers whatever their
    // order, and constant from then on. The key lists below are built from it in the same way,
    // once each.
    static const std::vector<StatColumn> catalogue = build_catalogue();
    return catalogue;
}

const std::vector<std::string>& COLUMN_KEYS() {
    static const auto keys = keys_where([](const StatColumn&) { return true; });
    return keys;
}

const std::vector<std::string>& FIXED_KEYS() {
    static const auto keys = keys_where([](const StatColumn& c) { return c.fixed; });
    return keys;
}

const std::vector<std::string>& TIMING_KEYS() {
    static const auto keys = keys_where([](const StatColumn& c) { return c.is_timing(); });
    return keys;
}

// The pointer leads into the static catalogue, so callers may keep it but must not free it. The
// search is linear and compares keys exactly, including case.
const StatColumn* column(std::string_view key) {
    for (const auto& c : COLUMNS()) {
        if (c.key == key) return &c;
    }
    return nullptr;
}

std::string format_cell(const SignalMeasurements* measurements, std::string_view key) {
    if (measurements == nullptr) return std::string(PLACEHOLDER);
    return cell(&measurements->statistics, &measurements->timing, key);
}

std::string format_cell(const SignalMeasurements& measurements, std::string_view key) {
    return format_cell(&measurements, key);
}

std::string format_cell(const SignalStatistics& statistics, std::string_view key) {
    // With no timing record, a timing column falls through to PLACEHOLDER in timing_cell().
    return cell(&statistics, nullptr, key);
}

std::string format_cell(const SignalTiming& timing, std::string_view key) { return cell(nullptr, &timing, key); }

std::optional<double> cell_number(const SignalMeasurements* measurements, std::string_view key) {
    const StatColumn* col = column(key);
    // The same conditions as in cell(), plus the number format, so that a value is returned just
    // where the cell text comes from format_number(). For example, mean gives its value, while
    // count, an integer column, gives none. A change to the conditions in cell() has to be
    // repeated here. The null tests come first because the later ones read through col.
    if (measurements == nullptr || col == nullptr || !col->is_measurement() || col->is_cursor() ||
        col->fmt != FMT_NUMBER)
        return std::nullopt;
    if (col->is_timing())
        return measurements->timing.has_samples() ? timing_field(measurements->timing, col->field) : std::nullopt;
    // Mirrors the empty-window test in statistics_cell(): a cell that shows PLACEHOLDER must not
    // yield a number.
    return measurements->statistics.count > 0 ? statistics_field(measurements->statistics, col->field)
                                              : std::nullopt;
}

std::string format_cursor_value(std::optional<double> value) {
    // Only NaN is turned away here; an infinite value goes on to format_number().
    if (!value || std::isnan(*value)) return std::string(PLACEHOLDER);
    return format_number(*value);
}

std::string format_rate(double hz, bool lower_bound) {
    std::string out = lower_bound ? "\u2265 " : "";
    // The largest unit is tested first, since 2500000 would pass the kHz test as well. A value
    // right on a limit takes the larger unit, so 1000 gives 1 kHz.
    if (hz >= 1e6) return out + sig3(hz / 1e6) + " MHz";
    if (hz >= 1e3) return out + sig3(hz / 1e3) + " kHz";
    return out + sig3(hz) + " Hz";
}

std::string format_seconds(double seconds) {
    // The unit follows the size alone while the sign stays in the text, so -0.0025 gives -2.5 ms.
    // The tests run from the smallest unit up, each one relying on those before it: 0.0005 is past
    // the zero limit and below a millisecond, and becomes 500 µs.
    const double magnitude = std::abs(seconds);
    if (magnitude < 1e-9) return "0 s";
    if (magnitude < 1e-3) return sig3(seconds * 1e6) + " \u00b5s";
    if (magnitude < 1.0) return sig3(seconds * 1e3) + " ms";
    return sig3(seconds) + " s";
}

}  // namespace kelvara::analysis
