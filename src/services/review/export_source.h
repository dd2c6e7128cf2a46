#pragma once
// Where one CSV export reads its samples and on which time axis. Every field
// is settled when the source is made, so the export never branches on the
// kind of source. The two capture-backed sources live here: the capture
// under review (read through the review's data source) and a capture file
// opened for the export alone; the window adds a third over its plots'
// memory.
#include "core/storage/capture_reader.h"
#include "core/storage/csv_export.h"
#include "shared/records/channel.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::review {

class ReviewDataSource;

// Samples an export's reads left out because their time is not a finite
// number (a capture another tool or a damaged disk left): no span holds them
// and no row of the file can carry them. The export's report names them, so
// none vanishes unseen.
struct UntimedSamples {
    std::vector<std::pair<std::string, std::size_t>> counts;  // variable's display name, samples; in reading order

    void add(const std::string& name, std::size_t count);
    bool empty() const { return counts.empty(); }
    // "Samples without a valid time, so not written: a (3), b (1)": the
    // first six variables, then "(+n)" for the others; empty when none.
    std::string note() const;
};

struct ExportSource {
    using Bounds = std::pair<double, double>;
    // The variable's samples on the export axis within [start, end] (both
    // inclusive, an absent bound open); absent when there are none.
    std::function<std::optional<storage::Series>(const Channel&, storage::TimeBound, storage::TimeBound)> read;
    // Whether this source can give samples for the variable.
    std::function<bool(const Channel&)> holds;
    std::optional<double> origin_wall;  // wall-clock seconds of the axis's zero
    QString description;
    QString elf_path;
    bool partial_history = false;  // instruments' memory, not a recording
    std::optional<Bounds> full_bounds;
    std::function<void()> release;
    // What the reads left out for want of a time (each source its own).
    std::shared_ptr<UntimedSamples> untimed = std::make_shared<UntimedSamples>();

    // Releases what the source opened; once.
    void close();
};

// The samples from the first at or after `start` to the last at or before
// `end`; absent when nothing is left (or nothing came in).
std::optional<storage::Series> slice_series(const std::optional<storage::Series>& series, storage::TimeBound start,
                                            storage::TimeBound end);

// A variable's samples as the CSV writer takes them, cut to [start, end]:
// finite times ascending, samples of one time in their recorded order. A
// capture's times are out of order only when another tool or a damaged disk
// left them so; samples whose time is not finite have no place on the axis
// and are counted in `untimed` under `name` instead. A span that reaches
// `everything` (the source's whole span) at both ends, or is open, keeps
// every sample with a finite time, also those outside a damaged capture's
// stated span.
std::optional<storage::Series> time_ordered_slice(const std::optional<storage::Series>& series,
                                                  storage::TimeBound start, storage::TimeBound end,
                                                  const std::optional<ExportSource::Bounds>& everything,
                                                  const std::string& name, UntimedSamples& untimed);

// Reads through the review's data source on its axis; never closes it.
ExportSource review_export_source(const ReviewDataSource& data, const QStringList& paths, const QString& elf_path);
// Opens a capture file on its own axis (zero at its start); throws when the
// file cannot be opened. `close` releases the reader.
ExportSource capture_export_source(const QString& path, const ChannelRegistry* registry,
                                   const QString& window_elf_path);

// One column's facts (no samples yet).
storage::ExportVariable export_variable_facts(const Channel& channel);

}  // namespace kelvara::review
