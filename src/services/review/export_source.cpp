#include "services/review/export_source.h"
#include "services/review/plot_axis_source.h"

#include "core/channel_registry.h"
#include "core/storage/file_reader.h"
#include "services/review/capture_loader.h"
#include "services/review/recorded_reads.h"
#include "shared/log.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace kelvara::review {

namespace {
// The export's reads log with the export command that made them.
const auto export_source_log = kelvara::log::get_logger("ui.main_window.csv_export");

std::optional<ExportSource::Bounds> reader_bounds(const storage::AbstractReader& reader, double t0) {
    try {
        const auto [first, last] = reader.time_range();
        return ExportSource::Bounds{first - t0, last - t0};
    } catch (const std::exception& e) {
        export_source_log.error("CSV export: capture time range unavailable: {}", e.what());
        return ExportSource::Bounds{0.0, 0.0};
    }
}

// Everything this source names is what the capture holds, on the plot's
// axis: a plot not cleared between runs also holds earlier runs, which
// neither this capture nor the export's description covers. Shifted as the
// samples are, so the span ends exactly on the first and last sample. A
// capture with no samples leaves the plot's span, where its variables come
// from.
std::optional<ExportSource::Bounds> capture_span_on_plot(const storage::FileReader& reader, const PlotAxis& plot) {
    try {
        if (const auto range = reader.monotonic_range())
            return ExportSource::Bounds{storage::shift_time(range->first, -plot.time_base),
                                        storage::shift_time(range->second, -plot.time_base)};
    } catch (const std::exception& e) {
        export_source_log.error("CSV export: capture time range unavailable: {}", e.what());
    }
    return plot.span;
}

// Derived variables are made from what the capture holds; an acquired one
// only when the capture names it.
std::function<bool(const Channel&)> capture_holds(const storage::AbstractReader& reader) {
    return [&reader](const Channel& channel) {
        if (channel.is_derived()) return true;
        try {
            return reader.resolve_channel(channel.qualified_name).has_value();
        } catch (const std::exception&) {
            return false;
        }
    };
}

QString reader_elf_path(const storage::AbstractReader& reader, const QString& fallback) {
    try {
        const auto stored = reader.elf_path();
        if (stored && !stored->empty()) return QString::fromStdString(*stored);
    } catch (const std::exception&) {
    }
    return fallback;
}

std::optional<storage::Series> exact_read(const ReviewDataSource& data, const Channel& channel,
                                          storage::TimeBound start, storage::TimeBound end) {
    auto series = data.channel_series(channel, start, end, 0);
    return slice_series(series, start, end);
}

}  // namespace

void ExportSource::close() {
    auto done = std::move(release);
    release = {};
    if (done) done();
}

std::optional<storage::Series> slice_series(const std::optional<storage::Series>& series, storage::TimeBound start,
                                            storage::TimeBound end) {
    if (!series || series->is_empty()) return std::nullopt;
    const std::vector<double>& t = *series->times;
    const auto lo = start ? std::lower_bound(t.begin(), t.end(), *start) : t.begin();
    const auto hi = end ? std::upper_bound(t.begin(), t.end(), *end) : t.end();
    if (lo >= hi) return std::nullopt;
    if (lo == t.begin() && hi == t.end()) return series;
    const size_t from = size_t(lo - t.begin());
    const size_t to = size_t(hi - t.begin());
    storage::Series out;
    out.times = make_shared_array(std::vector<double>(lo, hi));
    out.values = std::visit(
        [&](const auto& values) -> core::SampleArray {
            using T = typename std::decay_t<decltype(*values)>::value_type;
            return make_shared_array(std::vector<T>(values->begin() + std::ptrdiff_t(from),
                                                    values->begin() + std::ptrdiff_t(to)));
        },
        series->values);
    return out;
}

ExportSource review_export_source(const ReviewDataSource& data, const QStringList& paths, const QString& elf_path) {
    ExportSource source;
    const ReviewDataSource* d = &data;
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

ExportSource capture_export_source(const QString& path, const ChannelRegistry* registry,
                                   const QString& window_elf_path) {
    auto reader = std::make_shared<storage::FileReader>(path.toStdString());
    const double t0 = review_origin(*reader);
    auto data = std::make_shared<ReviewDataSource>(*reader, t0, registry);
    ExportSource source;
    source.read = [data](const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        return exact_read(*data, channel, start, end);
    };
    source.holds = [reader, inner = capture_holds(*reader)](const Channel& channel) { return inner(channel); };
    source.origin_wall = t0;
    source.description = QStringLiteral("capture ") + QFileInfo(path).fileName();
    source.elf_path = reader_elf_path(*reader, window_elf_path);
    source.full_bounds = reader_bounds(*reader, t0);
    source.release = [reader, data] {
        try {
            data->close(reader.get());
        } catch (const std::exception& e) {
            export_source_log.error("CSV export: closing capture failed: {}", e.what());
        }
    };
    return source;
}

ExportSource capture_export_source(const QString& path, const ChannelRegistry* registry,
                                   const QString& window_elf_path, const PlotAxis& plot) {
    auto reader = std::make_shared<storage::FileReader>(path.toStdString());
    const auto plot_series = [series = plot.series](const Channel& channel) {
        return series ? series(channel) : std::nullopt;
    };
    ExportSource source;
    source.read = [reader, registry, base = plot.time_base, plot_series](
                      const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        std::optional<storage::Series> series = read_recorded_monotonic(*reader, channel, registry);
        series = series ? storage::shifted(*series, -base) : plot_series(channel);
        return slice_series(series, start, end);
    };
    source.holds = [reader, inner = capture_holds(*reader), plot_series](const Channel& channel) {
        return inner(channel) || plot_series(channel).has_value();
    };
    source.origin_wall = plot.origin_wall;
    source.description = QStringLiteral("capture ") + QFileInfo(path).fileName();
    source.elf_path = reader_elf_path(*reader, window_elf_path);
    source.full_bounds = capture_span_on_plot(*reader, plot);
    source.release = [reader] { close_quietly(*reader); };
    return source;
}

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

}  // namespace kelvara::review
