#include "services/review/export_source.h"
#include "services/review/plot_axis_source.h"

#include "core/storage/file_reader.h"
#include "core/variables/channel_registry.h"
#include "services/review/capture_loader.h"
#include "services/review/recorded_reads.h"
#include "shared/program/log.h"

#include <QFileInfo>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kelvara::review {

namespace {
// The export's reads log with the export command that made them.
const auto export_source_log = kelvara::log::get_logger("ui.main_window.csv_export");

// Low to high: a damaged capture's first sample may come after its last.
std::optional<ExportSource::Bounds> reader_bounds(const storage::AbstractReader& reader, double t0) {
    try {
        const auto [first, last] = reader.time_range();
        if (last < first) return ExportSource::Bounds{last - t0, first - t0};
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

// Every recorded sample of the variable, cut to the span once in time order.
// A bounded read finds its span by bisection, which takes the capture's times
// to be ordered; a damaged or foreign capture's are not, so the export reads
// the whole recording. An export holds its columns in memory whole anyway, so
// a narrower span costs at most what exporting everything costs.
std::optional<storage::Series> exact_read(const ReviewDataSource& data, const Channel& channel,
                                          storage::TimeBound start, storage::TimeBound end,
                                          const std::optional<ExportSource::Bounds>& everything,
                                          UntimedSamples& untimed) {
    return time_ordered_slice(data.channel_series(channel, std::nullopt, std::nullopt, 0), start, end, everything,
                              channel.display_name(), untimed);
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Whether a span's end reaches the edge of everything (open, the edge itself,
// or beyond it).
bool reaches(storage::TimeBound bound, double edge, bool low) {
    if (!bound || same_bits(*bound, edge)) return true;
    return low ? *bound <= edge : *bound >= edge;
}

// The series with its finite-timed samples in ascending time (stable), those
// without a finite time left out and counted; the same arrays when already so.
storage::Series in_time_order(const storage::Series& series, const std::string& name, UntimedSamples& untimed) {
    const std::vector<double>& t = *series.times;
    const auto finite = [](double x) { return std::isfinite(x); };
    if (std::all_of(t.begin(), t.end(), finite) && std::is_sorted(t.begin(), t.end())) return series;
    std::vector<std::size_t> order;
    order.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        if (finite(t[i])) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&t](std::size_t a, std::size_t b) { return t[a] < t[b]; });
    if (const std::size_t left_out = t.size() - order.size()) {
        untimed.add(name, left_out);
        export_source_log.warning("CSV export: {} sample(s) of '{}' have no valid time and are not written", left_out,
                                  name);
    }
    std::vector<double> times;
    times.reserve(order.size());
    for (const std::size_t i : order) times.push_back(t[i]);
    storage::Series out;
    out.times = make_shared_array(std::move(times));
    out.values = std::visit(
        [&order](const auto& values) -> core::SampleArray {
            using T = typename std::decay_t<decltype(*values)>::value_type;
            std::vector<T> picked;
            picked.reserve(order.size());
            for (const std::size_t i : order) picked.push_back((*values)[i]);
            return make_shared_array(std::move(picked));
        },
        series.values);
    return out;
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

void UntimedSamples::add(const std::string& name, std::size_t count) {
    for (auto& [known, total] : counts) {
        if (known == name) {
            total += count;
            return;
        }
    }
    counts.emplace_back(name, count);
}

std::string UntimedSamples::note() const {
    if (counts.empty()) return {};
    std::string text = "Samples without a valid time, so not written: ";
    for (std::size_t i = 0; i < counts.size() && i < 6; ++i)
        text += fmt::format("{}{} ({})", i ? ", " : "", counts[i].first, counts[i].second);
    if (counts.size() > 6) text += fmt::format(" (+{})", counts.size() - 6);
    return text;
}

std::optional<storage::Series> time_ordered_slice(const std::optional<storage::Series>& series,
                                                  storage::TimeBound start, storage::TimeBound end,
                                                  const std::optional<ExportSource::Bounds>& everything,
                                                  const std::string& name, UntimedSamples& untimed) {
    if (!series || series->is_empty()) return std::nullopt;
    storage::Series ordered = in_time_order(*series, name, untimed);
    if (ordered.is_empty()) return std::nullopt;
    if (everything && reaches(start, everything->first, true) && reaches(end, everything->second, false))
        return ordered;
    return slice_series(ordered, start, end);
}

ExportSource review_export_source(const ReviewDataSource& data, const QStringList& paths, const QString& elf_path) {
    ExportSource source;
    const ReviewDataSource* d = &data;
    source.full_bounds = reader_bounds(data.reader(), data.t0());
    source.read = [d, everything = source.full_bounds, untimed = source.untimed](
                      const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        return exact_read(*d, channel, start, end, everything, *untimed);
    };
    source.holds = capture_holds(data.reader());
    source.origin_wall = data.t0();
    QStringList names;
    for (const QString& path : paths) names << QFileInfo(path).fileName();
    source.description = QStringLiteral("capture under review — ") +
                         (names.isEmpty() ? QStringLiteral("capture") : names.join(QStringLiteral(", ")));
    source.elf_path = reader_elf_path(data.reader(), elf_path);
    return source;
}

ExportSource capture_export_source(const QString& path, const ChannelRegistry* registry,
                                   const QString& window_elf_path) {
    auto reader = std::make_shared<storage::FileReader>(path.toStdString());
    const double t0 = review_origin(*reader);
    auto data = std::make_shared<ReviewDataSource>(*reader, t0, registry);
    ExportSource source;
    source.full_bounds = reader_bounds(*reader, t0);
    source.read = [data, everything = source.full_bounds, untimed = source.untimed](
                      const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        return exact_read(*data, channel, start, end, everything, *untimed);
    };
    source.holds = [reader, inner = capture_holds(*reader)](const Channel& channel) { return inner(channel); };
    source.origin_wall = t0;
    source.description = QStringLiteral("capture ") + QFileInfo(path).fileName();
    source.elf_path = reader_elf_path(*reader, window_elf_path);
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
    // Everything is what the capture holds; a span that reaches its edges
    // keeps every sample with a valid time, as for the other sources.
    source.full_bounds = capture_span_on_plot(*reader, plot);
    source.read = [reader, registry, base = plot.time_base, plot_series, everything = source.full_bounds,
                   untimed = source.untimed](const Channel& channel, storage::TimeBound start, storage::TimeBound end) {
        std::optional<storage::Series> series = read_recorded_monotonic(*reader, channel, registry);
        series = series ? storage::shifted(*series, -base) : plot_series(channel);
        return time_ordered_slice(series, start, end, everything, channel.display_name(), *untimed);
    };
    source.holds = [reader, inner = capture_holds(*reader), plot_series](const Channel& channel) {
        return inner(channel) || plot_series(channel).has_value();
    };
    source.origin_wall = plot.origin_wall;
    source.description = QStringLiteral("capture ") + QFileInfo(path).fileName();
    source.elf_path = reader_elf_path(*reader, window_elf_path);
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
