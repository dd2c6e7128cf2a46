// The export source over the time plots' memory and the export's small pure
// helpers.
#include "ui/main_window/capture/csv_source.h"

#include "shared/program/log.h"
#include "shared/text/number_text.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace kelvara::ui {

namespace {
const auto csv_source_log = kelvara::log::get_logger("ui.main_window.csv_export");

// The widget's export capability when it has a live time base, else null.
const TimeSeriesExport* live_series(QWidget* widget) {
    // The lookup is a dynamic_cast, so a null pointer or a placeholder widget ends up as null here
    // and callers need not filter their lists first.
    InstrumentWidget* instrument = instrument_widget_of(widget);
    const auto* series = instrument ? capability<TimeSeriesExport>(*instrument) : nullptr;
    // live_plot_axis and live_export_source dereference live_time_base() without testing it again;
    // they rely on this check.
    return series && series->live_time_base() ? series : nullptr;
}

// What an instrument keeps of a variable, on the acquisition clock; absent
// when it keeps nothing (or only changes, which an export cannot use).
std::optional<storage::Series> kept_history(QWidget* widget, const Channel& channel) {
    InstrumentWidget* instrument = instrument_widget_of(widget);
    auto* source = instrument ? capability<HistorySource>(*instrument) : nullptr;
    if (!source || !source->keeps_every_sample()) return std::nullopt;
    try {
        auto h = source->channel_history(QString::fromStdString(channel.id));
        // An empty history counts as none, which lets the search in live_export_source move on to
        // the next instrument.
        if (h && h->timestamps && !h->timestamps->empty()) {
            storage::Series series;
            series.times = h->timestamps;
            series.values = h->values;
            return series;
        }
    } catch (const std::exception& e) {
        // One instrument that throws is treated like one that keeps nothing, so the remaining
        // instruments are still asked.
        csv_source_log.debug(e, "CSV export: history of {} skipped", channel.qualified_name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<review::PlotAxis> live_plot_axis(QWidget* plot) {
    const TimeSeriesExport* axis = live_series(plot);
    if (!axis) return std::nullopt;
    review::PlotAxis out;
    out.time_base = *axis->live_time_base();
    out.origin_wall = axis->time_origin();
    out.span = axis->series_span();
    // The reader may be called after the plot is gone: the QPointer then reads as null and
    // kept_history returns nothing. The base is copied, so samples stay on the zero found above.
    // With a base of 100.0, a sample taken at 100.5 comes out at 0.5.
    out.series = [widget = QPointer<QWidget>(plot), base = out.time_base](const Channel& channel) {
        auto series = kept_history(widget, channel);
        return series ? std::optional(storage::shifted(*series, -base)) : std::nullopt;
    };
    return out;
}

// Settles on one reference instrument, whose time base becomes the zero for all samples, then
// builds readers that look the histories up anew on each call instead of copying them here.
std::optional<review::ExportSource> live_export_source(QWidget* plot, const std::vector<QWidget*>& instruments,
                                                       const QString& elf_path) {
    QWidget* reference = live_series(plot) ? plot : nullptr;
    for (size_t i = 0; !reference && i < instruments.size(); ++i) {
        if (live_series(instruments[i])) reference = instruments[i];
    }
    if (!reference) return std::nullopt;
    // Never null: reference is set only to a widget that has just passed live_series.
    const TimeSeriesExport& axis = *live_series(reference);
    const double base = *axis.live_time_base();
    // The reference goes first, so its own samples win when several instruments keep the same
    // variable. The loop below leaves it out, along with null entries, to avoid asking it twice.
    std::vector<QPointer<QWidget>> order{reference};
    for (QWidget* widget : instruments)
        if (widget && widget != reference) order.emplace_back(widget);

    // The first instrument whose history holds the variable.
    const auto history = [order](const Channel& channel) -> std::optional<storage::Series> {
        // A variable's samples come whole from one instrument; histories are not merged.
        for (const QPointer<QWidget>& widget : order)
            if (auto series = kept_history(widget, channel)) return series;
        return std::nullopt;
    };
    review::ExportSource source;
    source.read = [history, base](const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        auto series = history(channel);
        if (!series) return std::optional<storage::Series>{};
        // Shifting comes before slicing because the bounds are in seconds of the reference axis.
        // With a base of 100, a span of 2 to 5 selects samples taken from 102 to 105.
        return review::slice_series(storage::shifted(*series, -base), start, end);
    };
    // A constant counts as held even if no instrument keeps it, although read looks only at
    // histories and can return nothing for it.
    source.holds = [history](const Channel& channel) { return channel.is_constant() || history(channel).has_value(); };
    source.origin_wall = axis.time_origin();
    source.description = QStringLiteral("live plot history");
    source.elf_path = elf_path;
    source.partial_history = true;
    // The span is that of the reference plot alone, taken now; other instruments' histories do not
    // widen it.
    source.full_bounds = axis.series_span();
    return source;
}

QString csv_variable_detail(const Channel& channel) {
    if (channel.is_constant()) return QStringLiteral("constant = ") + QString::fromStdString(general_text(channel.constant_value, 6));
    if (channel.is_calculated()) return QStringLiteral("calculated");
    if (!channel.source) return {};
    const ChannelSource& src = *channel.source;
    // Addresses are padded to eight hex digits, so 0x1F0 shows as 0x000001F0, and longer ones keep
    // all their digits. The type name is passed with its length, so it need not end in a null
    // character.
    QString text = QString::asprintf("0x%08llX", static_cast<unsigned long long>(src.read_address)) +
                   QStringLiteral("  ") + QString::fromUtf8(symbol_type_name(src.symbol.type).data(),
                                                            qsizetype(symbol_type_name(src.symbol.type).size()));
    // A bit field set on the channel's source takes precedence over the symbol's own.
    const auto& bits = src.bitfield ? src.bitfield : src.symbol.bitfield;
    if (bits)
        text += QStringLiteral("  bits %1..%2").arg(bits->bit_offset()).arg(bits->bit_offset() + bits->bit_width() - 1);
    return text;
}

QString csv_safe_filename(const QString& text) {
    // With Unicode properties on, \w also keeps accented and non-Latin letters. A whole run of
    // other characters becomes one "_": "Motor/Speed: A" gives "Motor_Speed_ A".
    static const QRegularExpression unsafe(QStringLiteral("[^\\w.\\- ]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString safe = text;
    safe.replace(unsafe, QStringLiteral("_"));
    qsizetype lo = 0, hi = safe.size();
    // Windows drops trailing dots and blanks from names, and a leading dot hides a file on Unix.
    // Trimming follows the replacement, so "../x" becomes ".._x" and then "_x".
    const auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    while (lo < hi && trimmed(safe[lo])) ++lo;
    while (hi > lo && trimmed(safe[hi - 1])) --hi;
    safe = safe.mid(lo, hi - lo);
    return safe.isEmpty() ? QStringLiteral("export") : safe;
}

QString thousands(std::int64_t value) { return QString::fromStdString(group_thousands(std::to_string(value))); }

QString large_export_question(std::int64_t rows, std::int64_t columns) {
    // Estimates 12 bytes per cell and two columns beyond the variables: 2,000,000 rows of 3
    // variables give 2,000,000 × 5 × 12 bytes, or 120 MB. Converting to double first keeps the
    // product from overflowing an integer.
    const double megabytes = double(rows) * double(columns + 2) * 12.0 / 1'000'000.0;
    return QStringLiteral("This will write about %1 rows × %2 variables — roughly %3 MB of text.\n\nContinue?")
        .arg(thousands(rows))
        .arg(columns)
        .arg(thousands(std::llround(megabytes)));
}

// Returns a reference to the one shared observer, so assigning to the result installs it. It
// starts empty, and calling an empty std::function throws, so test it before the call.
std::function<void(QProgressDialog&)>& csv_progress_observer() {
    static std::function<void(QProgressDialog&)> observer;
    return observer;
}

}  // namespace kelvara::ui
