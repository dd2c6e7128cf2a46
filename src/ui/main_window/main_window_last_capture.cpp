// The last run's own capture while acquisition is stopped: it seeds a
// variable newly added to a live instrument, and recomputes calculated
// curves after an edit or on Reload. During a run the writer holds the file
// open, so none of this reads it then.
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "core/storage/file_reader.h"
#include "shared/log.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/capture_review.h"
#include "ui/main_window/last_capture_reads.h"

#include <QFileInfo>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

// The capture opened read-only, or null after logging why under `step`.
std::unique_ptr<storage::FileReader> open_last_capture(const QString& path, const char* step) {
    // The constructor's exception is turned into null here, so a caller only has to test the
    // pointer. `step` says in the log which operation wanted the file.
    try {
        return std::make_unique<storage::FileReader>(path.toStdString());
    } catch (const std::exception& e) {
        log.error("{}: cannot open capture {}: {}", step, path.toStdString(), e.what());
        return nullptr;
    }
}

// A failed close is logged and goes no further, so samples already read are still used by the
// caller.
void close_quietly(storage::AbstractReader& reader) {
    try {
        reader.close();
    } catch (const std::exception& e) {
        log.error("Failed to close capture: {}", e.what());
    }
}

}  // namespace

std::optional<storage::Series> MainWindow::read_recorded_monotonic(const storage::AbstractReader& reader,
                                                                   const Channel& channel) const {
    // The `ui::` qualifier is needed: inside the member, the bare name would find this member
    // first and hide the free function that does the reading.
    return ui::read_recorded_monotonic(reader, channel, registry_.get());
}

// Seeds one curve from the nearest source: first a history another instrument already holds for
// the same variable, then the capture file. The first source works during a run too, because only
// the file path tests the run state. Nothing happens during review, without a registry, or for a
// widget that lacks HistoryBackfill.
void MainWindow::backfill_live_history(const std::string& instrument_id, const std::string& channel_id) {
    if (is_reviewing() || !registry_) return;
    const View* view = instruments_.find(instrument_id);
    const ChannelPtr channel = registry_->channel(channel_id);
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    if (!channel || !widget) return;
    auto* backfill = capability<HistoryBackfill>(*widget);
    // A constant has no recording; its curve follows the span the others show.
    if (!backfill || channel->is_constant()) return;
    const QString id = QString::fromStdString(channel_id);
    for (const auto& [other_id, other] : instruments_) {
        if (other_id == instrument_id) continue;
        InstrumentWidget* other_widget = instrument_widget_of(other.widget);
        const auto* source = other_widget ? capability<HistorySource>(*other_widget) : nullptr;
        if (!source) continue;
        const auto history = source->channel_history(id);
        // A missing or empty history does not end the search; the next instrument is tried. The
        // first one with samples wins and the file is not opened.
        if (history && history->timestamps && !history->timestamps->empty()) {
            backfill->backfill_history(id, *history);
            return;
        }
    }
    // `view` cannot be null here, because a null view leaves `widget` null and that returned
    // above.
    backfill_from_capture(*view, *channel);
}

void MainWindow::backfill_from_capture(const View& view, const Channel& channel) {
    // Stopping counts as running: the file is left alone until the run has fully ended.
    if (acquisition_->running() || acquisition_->stopping()) return;
    const auto path = session_capture_path();
    // There may be no session capture at all, or its file may have gone from disk since.
    if (!path || !QFileInfo::exists(*path)) return;
    InstrumentWidget* widget = instrument_widget_of(view.widget);
    auto* backfill = widget ? capability<HistoryBackfill>(*widget) : nullptr;
    if (!backfill) return;
    auto reader = open_last_capture(*path, "backfill");
    if (!reader) return;
    // Declared outside the try so that a read that throws leaves it empty and control still
    // reaches the close below.
    std::optional<storage::Series> series;
    try {
        series = read_recorded_monotonic(*reader, channel);
    } catch (const std::exception& e) {
        log.error("backfill: cannot read {} from capture {}: {}", channel.qualified_name, path->toStdString(),
                  e.what());
    }
    close_quietly(*reader);
    if (!series) return;
    backfill->backfill_history(QString::fromStdString(channel.id),
                               ChannelHistory{series->times, samples_as_doubles(series->values), {}});
}

// Returns how many instruments took the new samples. With three instruments, two listing the
// variable and one of those lacking HistoryReplace, the result is 1.
int MainWindow::replace_live_history(const std::string& channel_id, const storage::Series& series) {
    const QString id = QString::fromStdString(channel_id);
    // Converted once, before the loop, and handed to each matching widget.
    const Samples values = samples_as_doubles(series.values);
    int replaced = 0;
    for (const auto& [instrument_id, view] : instruments_) {
        if (!view.record.members.contains(channel_id)) continue;
        InstrumentWidget* widget = instrument_widget_of(view.widget);
        auto* target = widget ? capability<HistoryReplace>(*widget) : nullptr;
        if (!target) continue;
        target->replace_history(id, series.times, values);
        ++replaced;
    }
    return replaced;
}

// Asks every instrument that offers RecomputeControl, not just those whose curves changed. Call it
// after the histories are replaced, so the recompute works on the new samples.
void MainWindow::refresh_analysis() {
    for (const auto& [instrument_id, view] : instruments_) {
        if (InstrumentWidget* widget = instrument_widget_of(view.widget)) {
            if (auto* recompute = capability<RecomputeControl>(*widget)) recompute->schedule_recompute();
        }
    }
}

void MainWindow::redraw_calc_live(const std::string& channel_id) {
    if (acquisition_->running() || acquisition_->stopping() || is_reviewing() || !registry_) return;
    const ChannelPtr channel = registry_->channel(channel_id);
    if (!channel || !channel->is_calculated()) return;
    const auto path = session_capture_path();
    if (!path || !QFileInfo::exists(*path)) return;
    auto reader = open_last_capture(*path, "calc redraw");
    if (!reader) return;
    const auto series = read_recorded_monotonic(*reader, *channel);
    close_quietly(*reader);
    if (!series) return;
    const int instruments = replace_live_history(channel_id, *series);
    // No instrument took the samples, so there is nothing to recompute or report.
    if (instruments == 0) return;
    refresh_analysis();
    log.info("Recomputed '{}' over {} recorded sample(s) on {} instrument(s)", channel->display_name(),
             series->size(), instruments);
}

void MainWindow::reload_live_calcs() {
    if (acquisition_->running() || acquisition_->stopping() || !registry_) return;
    const auto path = session_capture_path();
    if (!path || !QFileInfo::exists(*path)) return;
    // The calculated variables are gathered before the file is touched, so a window that plots
    // none never opens it. One reader then serves them all.
    std::vector<ChannelPtr> calcs;
    for (const std::string& id : plotted_channel_ids()) {
        const ChannelPtr channel = registry_->channel(id);
        if (channel && channel->is_calculated()) calcs.push_back(channel);
    }
    if (calcs.empty()) return;
    auto reader = open_last_capture(*path, "reload");
    if (!reader) return;
    int replaced = 0;
    for (const ChannelPtr& channel : calcs) {
        // A variable that yields no series is skipped and keeps its present curve, while the rest
        // are still replaced.
        if (const auto series = read_recorded_monotonic(*reader, *channel))
            replaced += replace_live_history(channel->id, *series);
    }
    close_quietly(*reader);
    if (replaced == 0) return;
    // Runs once after the whole batch rather than once per variable.
    refresh_analysis();
    log.info("Reloaded {} calculated variable(s) on {} instrument(s)", calcs.size(), replaced);
}

}  // namespace kelvara::ui
