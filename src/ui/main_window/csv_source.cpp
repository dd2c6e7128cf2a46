// The sources a CSV export reads from and the export's small pure helpers.
#include "ui/main_window/csv_source.h"

#include "core/channel_registry.h"
#include "core/storage/file_reader.h"
#include "shared/log.h"
#include "ui/capture_loader.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/capture_review.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <memory>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window.csv_export");

// Moves the reader's time range onto the export axis by subtracting t0: a capture from 100 s to
// 160 s with t0 = 100 gives 0 to 60. A failing reader is logged and yields 0 to 0, so the bounds
// are present even then.
std::optional<CsvSource::Bounds> reader_bounds(const storage::AbstractReader& reader, double t0) {
    try {
        const auto [first, last] = reader.time_range();
        return CsvSource::Bounds{first - t0, last - t0};
    } catch (const std::exception& e) {
        log.error("CSV export: capture time range unavailable: {}", e.what());
        return CsvSource::Bounds{0.0, 0.0};
    }
}

// Derived variables are made from what the capture holds; an acquired one
// only when the capture names it.
std::function<bool(const Channel&)> capture_holds(const storage::AbstractReader& reader) {
    // The returned function holds the reader by reference, so the reader has to outlive it. A
    // lookup that throws counts as "not held" and does not reach the caller.
    return [&reader](const Channel& channel) {
        if (channel.is_derived()) return true;
        try {
            return reader.resolve_channel(channel.qualified_name).has_value();
        } catch (const std::exception&) {
            return false;
        }
    };
}

// A path stored in the capture wins over the fallback, because the ELF now loaded in the window
// need not be the one the capture was recorded with. An absent or empty path, or a reader that
// throws, leads to the fallback.
QString reader_elf_path(const storage::AbstractReader& reader, const QString& fallback) {
    try {
        const auto stored = reader.elf_path();
        if (stored && !stored->empty()) return QString::fromStdString(*stored);
    } catch (const std::exception&) {
    }
    return fallback;
}

std::optional<storage::Series> exact_read(const review::ReviewDataSource& data, const Channel& channel,
                                          storage::TimeBound start, storage::TimeBound end) {
    auto series = data.channel_series(channel, start, end, 0);
    // Cutting again after the read guarantees the inclusive bounds whatever extra samples the data
    // source returns around them, and turns an empty series into an absent one.
    return slice_series(series, start, end);
}

}  // namespace

void CsvSource::close() {
    // The callback is moved out and the member cleared before it is called, so a second close(),
    // even one made from inside the callback, finds nothing to do. The explicit reset is needed
    // because a moved-from std::function is in an unspecified state. Finish all reads before
    // closing.
    auto done = std::move(release);
    release = {};
    if (done) done();
}

std::optional<storage::Series> slice_series(const std::optional<storage::Series>& series, storage::TimeBound start,
                                            storage::TimeBound end) {
    if (!series || series->is_empty()) return std::nullopt;
    const std::vector<double>& t = *series->times;
    // Both searches need times in ascending order. lower_bound finds the first sample at or after
    // start, upper_bound the first one past end, which makes both bounds inclusive: times 0, 1, 2,
    // 3 cut to [1, 2] give indexes 1 to 3 and keep the samples 1 and 2.
    const auto lo = start ? std::lower_bound(t.begin(), t.end(), *start) : t.begin();
    const auto hi = end ? std::upper_bound(t.begin(), t.end(), *end) : t.end();
    // Covers a span that falls between two samples as well as a start that lies after the end.
    if (lo >= hi) return std::nullopt;
    // Nothing is cut off, so the series is returned as it came and no sample is copied.
    if (lo == t.begin() && hi == t.end()) return series;
    // The cut found on the times is applied to the values by index, which requires both arrays to
    // have the same length.
    const size_t from = size_t(lo - t.begin());
    const size_t to = size_t(hi - t.begin());
    storage::Series out;
    out.times = make_shared_array(std::vector<double>(lo, hi));
    // The values may be of several element types. The lambda rebuilds the vector with the type it
    // finds, so integers are not converted to double, and its stated return type gives std::visit
    // the single result type it demands.
    out.values = std::visit(
        [&](const auto& values) -> core::SampleArray {
            using T = typename std::decay_t<decltype(*values)>::value_type;
            return make_shared_array(std::vector<T>(values->begin() + std::ptrdiff_t(from),
                                                    values->begin() + std::ptrdiff_t(to)));
        },
        series->values);
    return out;
}

CsvSource review_csv_source(const review::ReviewDataSource& data, const QStringList& paths, const QString& elf_path) {
    CsvSource source;
    // Only a pointer is captured, and `holds` refers to the reader behind it, so the review data
    // must outlive this source. No release is set, which makes close() do nothing here.
    const review::ReviewDataSource* d = &data;
    source.read = [d](const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        return exact_read(*d, channel, start, end);
    };
    source.holds = capture_holds(data.reader());
    source.origin_wall = data.t0();
    QStringList names;
    for (const QString& path : paths) names << QFileInfo(path).fileName();
    source.description = QStringLiteral("capture under review — ") +
                         (names.isEmpty() ? QStringLiteral("capture") : names.join(QStringLiteral(", ")));
    source.elf_path = reader_elf_path(data.reader(), elf_path);
    source.full_bounds = reader_bounds(data.reader(), data.t0());
    return source;
}

CsvSource capture_csv_source(const QString& path, const ChannelRegistry* registry, const QString& window_elf_path) {
    auto reader = std::make_shared<storage::FileReader>(path.toStdString());
    const double t0 = review::review_origin(*reader);
    // The data source is built on the reader, so both are held through shared pointers in the
    // callbacks below. Clearing `release` does not free them: `read` still holds the data and
    // `holds` the reader until the CsvSource itself goes.
    auto data = std::make_shared<review::ReviewDataSource>(*reader, t0, registry);
    CsvSource source;
    source.read = [data](const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        return exact_read(*data, channel, start, end);
    };
    // The inner function has only a reference to the reader; capturing the shared pointer beside
    // it keeps that reference valid.
    source.holds = [reader, inner = capture_holds(*reader)](const Channel& channel) { return inner(channel); };
    source.origin_wall = t0;
    source.description = QStringLiteral("capture ") + QFileInfo(path).fileName();
    source.elf_path = reader_elf_path(*reader, window_elf_path);
    source.full_bounds = reader_bounds(*reader, t0);
    // A failure while closing is logged and goes no further, so it cannot turn a finished export
    // into an error.
    source.release = [reader, data] {
        try {
            data->close(reader.get());
        } catch (const std::exception& e) {
            log.error("CSV export: closing capture failed: {}", e.what());
        }
    };
    return source;
}

std::optional<CsvSource::Bounds> plot_full_bounds(const AnalogPlotWidget& plot) {
    // The limits start inverted, so they stay that way when no member has samples and the final
    // test returns an absent value. Members covering 0 to 5 and 2 to 9 give 0 to 9, and a single
    // sample gives a range of zero length.
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const QString& id : plot.channel_ids()) {
        const auto series = plot.analysis_series(id);
        if (!series || series->first.empty()) continue;
        first = std::min(first, series->first.front());
        last = std::max(last, series->first.back());
    }
    if (first > last) return std::nullopt;
    return CsvSource::Bounds{first, last};
}

std::optional<CsvSource> live_csv_source(AnalogPlotWidget* plot, const std::vector<QWidget*>& instruments,
                                         const QString& elf_path) {
    AnalogPlotWidget* reference = plot && plot->live_time_base() ? plot : nullptr;
    for (size_t i = 0; !reference && i < instruments.size(); ++i) {
        auto* candidate = qobject_cast<AnalogPlotWidget*>(instruments[i]);
        if (candidate && candidate->live_time_base()) reference = candidate;
    }
    if (!reference) return std::nullopt;
    // Copied once, so that every later read uses the same axis even if the plot's own time base
    // changes.
    const double base = *reference->live_time_base();
    // The reference plot comes first and so wins when several instruments hold the same variable.
    // QPointer turns null if a widget is destroyed while the source is still in use.
    std::vector<QPointer<QWidget>> order{reference};
    for (QWidget* widget : instruments)
        if (widget && widget != reference) order.emplace_back(widget);

    // The first instrument whose history holds the variable, on the reference axis.
    const auto history = [order](const Channel& channel) -> std::optional<storage::Series> {
        const QString id = QString::fromStdString(channel.id);
        for (const QPointer<QWidget>& widget : order) {
            InstrumentWidget* instrument = instrument_widget_of(widget);
            auto* source = instrument ? capability<HistorySource>(*instrument) : nullptr;
            if (!source) continue;
            try {
                auto h = source->channel_history(id);
                if (h && h->timestamps && !h->timestamps->empty()) {
                    storage::Series series;
                    series.times = h->timestamps;
                    series.values = h->values;
                    return series;
                }
            } catch (const std::exception& e) {
                log.debug("CSV export: history of {} skipped: {}", channel.qualified_name, e.what());
            }
        }
        return std::nullopt;
    };
    CsvSource source;
    source.read = [history, base](const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        auto series = history(channel);
        if (!series) return std::optional<storage::Series>{};
        // Shifting comes before cutting because the bounds are given on the export axis: with a
        // base of 1000, a sample at 1000.5 moves to 0.5 and is then compared with start and end.
        return slice_series(storage::shifted(*series, -base), start, end);
    };
    // A constant is accepted without any history, as its value is part of the channel. For other
    // variables each call repeats the search through the instruments.
    source.holds = [history](const Channel& channel) { return channel.is_constant() || history(channel).has_value(); };
    source.origin_wall = reference->time_origin();
    source.description = QStringLiteral("live plot history");
    source.elf_path = elf_path;
    source.partial_history = true;
    // The range comes from the reference plot alone, although `read` searches the other
    // instruments too.
    source.full_bounds = plot_full_bounds(*reference);
    return source;
}

QString csv_variable_detail(const Channel& channel) {
    if (channel.is_constant()) return QStringLiteral("constant = ") + QString::asprintf("%g", channel.constant_value);
    if (channel.is_calculated()) return QStringLiteral("calculated");
    if (!channel.source) return {};
    const ChannelSource& src = *channel.source;
    QString text = QString::asprintf("0x%08llX", static_cast<unsigned long long>(src.read_address)) +
                   QStringLiteral("  ") + QString::fromUtf8(symbol_type_name(src.symbol.type).data(),
                                                            qsizetype(symbol_type_name(src.symbol.type).size()));
    // A bit field set on the channel's source takes precedence over that of its symbol;
    // export_variable_facts chooses the same way, so both describe the same bits. The last bit
    // shown is inclusive: offset 4 and width 3 read "bits 4..6".
    const auto& bits = src.bitfield ? src.bitfield : src.symbol.bitfield;
    if (bits)
        text += QStringLiteral("  bits %1..%2").arg(bits->bit_offset()).arg(bits->bit_offset() + bits->bit_width() - 1);
    return text;
}

// Address, size and bit fields are filled only for a variable with a source; for a constant or
// calculated one they keep their defaults.
storage::ExportVariable export_variable_facts(const Channel& channel) {
    storage::ExportVariable v;
    v.name = channel.display_name();
    v.qualified_name = channel.qualified_name;
    v.kind = channel.kind;
    if (channel.is_constant()) {
        v.type_name = "CONSTANT";
    } else if (channel.is_calculated()) {
        v.type_name = "CALCULATED";
    } else if (channel.source) {
        const ChannelSource& src = *channel.source;
        v.address = src.read_address;
        v.type_name = std::string(symbol_type_name(src.symbol.type));
        v.size_bytes = src.read_size;
        const auto& bits = src.bitfield ? src.bitfield : src.symbol.bitfield;
        if (bits) {
            v.bit_offset = bits->bit_offset();
            v.bit_width = bits->bit_width();
        }
    }
    return v;
}

QString csv_safe_filename(const QString& text) {
    // Unicode properties let \w match letters beyond ASCII, so accented names survive. The "+"
    // makes one "_" of a whole run: "a/:b" becomes "a_b".
    static const QRegularExpression unsafe(QStringLiteral("[^\\w.\\- ]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString safe = text;
    safe.replace(unsafe, QStringLiteral("_"));
    qsizetype lo = 0, hi = safe.size();
    const auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (lo < hi && trimmed(safe[lo])) ++lo;
    while (hi > lo && trimmed(safe[hi - 1])) --hi;
    safe = safe.mid(lo, hi - lo);
    return safe.isEmpty() ? QStringLiteral("export") : safe;
}

QString thousands(std::int64_t value) {
    // The sign is set aside so that it does not count as a digit; otherwise -123 would come out as
    // "-,123". Commas go in from the right, which leaves the positions still to come unchanged:
    // 1234567 gets one at 4, then one at 1.
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString large_export_question(std::int64_t rows, std::int64_t columns) {
    // Computed in double so that large counts cannot overflow an integer product. 2,000,000 rows
    // with 3 variables give 2,000,000 × 5 × 12 bytes, shown as 120 MB.
    const double megabytes = double(rows) * double(columns + 2) * 12.0 / 1'000'000.0;
    return QStringLiteral("This will write about %1 rows × %2 variables — roughly %3 MB of text.\n\nContinue?")
        .arg(thousands(rows))
        .arg(columns)
        .arg(thousands(std::llround(megabytes)));
}

// The observer is one object for the whole process and empty until assigned, so test it before
// calling and reset it after use.
std::function<void(QProgressDialog&)>& csv_progress_observer() {
    static std::function<void(QProgressDialog&)> observer;
    return observer;
}

}  // namespace kelvara::ui
