// The last run's own capture while acquisition is stopped: it seeds a
// variable newly added to a live instrument, and recomputes calculated
// curves after an edit or on Reload. During a run the writer holds the file
// open, so none of this reads it then.
#include "ui/main_window/capture/capture_folders.h"

#include "core/storage/file_reader.h"
#include "core/variables/channel_registry.h"
#include "services/review/recorded_reads.h"
#include "shared/program/log.h"
#include "ui/dashboard/widgets/instrument_sequences.h"

#include <QFileInfo>

namespace kelvara::ui {

namespace {
const auto capture_folders_last_run_log = kelvara::log::get_logger("ui.main_window");

// The capture opened read-only, or null after logging why under `step`.
std::unique_ptr<storage::FileReader> open_last_capture(const QString& path, const char* step) {
    // The reader's constructor reports failure by throwing. Turning that into null here leaves
    // callers with one test, and `step` tells the log which task wanted the file.
    try {
        return std::make_unique<storage::FileReader>(path.toStdString());
    } catch (const std::exception& e) {
        capture_folders_last_run_log.error(e, "{}: cannot open capture {}", step, path.toStdString());
        return nullptr;
    }
}

}  // namespace

std::optional<QString> CaptureFolders::readable_last_capture() const {
    // Tested before the path is even asked for, so during a run or while it is stopping the file
    // is not touched at all.
    if (host_.writing_capture()) return std::nullopt;
    auto path = host_.last_capture_path();
    if (!path || path->isEmpty() || !QFileInfo::exists(*path)) return std::nullopt;
    return path;
}

// Looks for history in two places: first the other instruments, then the last capture file. Both
// ids may be stale, so an unknown instrument, an unknown variable or a view without an instrument
// widget ends the call quietly.
void CaptureFolders::backfill_live_history(const std::string& instrument_id, const std::string& channel_id) {
    const ChannelRegistry* registry = host_.registry();
    if (host_.is_reviewing() || !registry) return;
    const OrderedMap<std::string, View>& instruments = host_.instruments();
    const View* view = instruments.find(instrument_id);
    const ChannelPtr channel = registry->channel(channel_id);
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    if (!channel || !widget) return;
    // A constant has no recording; its curve follows the span the others show.
    if (!capability<HistoryBackfill>(*widget) || channel->is_constant()) return;
    std::vector<InstrumentWidget*> others;
    for (const auto& [other_id, other] : instruments) {
        // The instrument being filled is left out, since it is the one that lacks the history.
        if (other_id != instrument_id) others.push_back(instrument_widget_of(other.widget));
    }
    // Samples already in memory are preferred because no file has to be opened; the capture is
    // read only when no other instrument could supply them.
    if (backfill_from_others(*widget, QString::fromStdString(channel_id), others)) return;
    backfill_from_capture(*view, *channel);
}

void CaptureFolders::backfill_from_capture(const View& view, const Channel& channel) {
    const auto path = readable_last_capture();
    if (!path) return;
    InstrumentWidget* widget = instrument_widget_of(view.widget);
    // The capability is looked up again from the view and tested before the file is opened, so a
    // widget that cannot take history costs no file access.
    auto* backfill = widget ? capability<HistoryBackfill>(*widget) : nullptr;
    if (!backfill) return;
    auto reader = open_last_capture(*path, "backfill");
    if (!reader) return;
    // Declared outside the try so that a failed read leaves it empty and both outcomes go through
    // the same close below.
    std::optional<storage::Series> series;
    try {
        series = review::read_recorded_monotonic(*reader, channel, host_.registry());
    } catch (const std::exception& e) {
        capture_folders_last_run_log.error(e, "backfill: cannot read {} from capture {}", channel.qualified_name,
                                           path->toStdString());
    }
    // Closed before the series is used: the samples are already in `series`, and every path past
    // the open releases the file here.
    review::close_quietly(*reader);
    if (!series) return;
    backfill->backfill_history(QString::fromStdString(channel.id),
                               ChannelHistory{series->times, review::samples_as_doubles(series->values), {}});
}

// The count is of instruments changed, not of samples. A variable that is a member of three
// instruments, one of them without HistoryReplace, gives 2; zero tells the caller that nothing on
// screen changed and no analysis needs refreshing.
int CaptureFolders::replace_live_history(const std::string& channel_id, const storage::Series& series) {
    const QString id = QString::fromStdString(channel_id);
    // Converted once before the loop, as each instrument receives the same values.
    const Samples values = review::samples_as_doubles(series.values);
    int replaced = 0;
    for (const auto& [instrument_id, view] : host_.instruments()) {
        if (!view.record.members.contains(channel_id)) continue;
        InstrumentWidget* widget = instrument_widget_of(view.widget);
        auto* target = widget ? capability<HistoryReplace>(*widget) : nullptr;
        if (!target) continue;
        target->replace_history(id, series.times, values);
        ++replaced;
    }
    return replaced;
}

// Must follow the replacement of the curves: the host drops measurements made of the old samples
// first, then each instrument that can recompute is asked to schedule it over the new ones.
void CaptureFolders::refresh_analysis() {
    host_.samples_replaced();
    for (const auto& [instrument_id, view] : host_.instruments()) {
        if (InstrumentWidget* widget = instrument_widget_of(view.widget)) {
            if (auto* recompute = capability<RecomputeControl>(*widget)) recompute->schedule_recompute();
        }
    }
}

// The tests that need no file come first, so a review in progress, a missing registry or a
// variable that is not calculated returns without opening the capture. The registry goes into the
// read together with the variable.
void CaptureFolders::redraw_calc_live(const std::string& channel_id) {
    const ChannelRegistry* registry = host_.registry();
    if (host_.is_reviewing() || !registry) return;
    const ChannelPtr channel = registry->channel(channel_id);
    if (!channel || !channel->is_calculated()) return;
    const auto path = readable_last_capture();
    if (!path) return;
    auto reader = open_last_capture(*path, "calc redraw");
    if (!reader) return;
    const auto series = review::read_recorded_monotonic(*reader, *channel, registry);
    review::close_quietly(*reader);
    if (!series) return;
    const int instruments = replace_live_history(channel_id, *series);
    // With no curve replaced, the existing analysis results still match what is shown and are
    // kept.
    if (instruments == 0) return;
    refresh_analysis();
    capture_folders_last_run_log.info("Recomputed '{}' over {} recorded sample(s) on {} instrument(s)",
                                      channel->display_name(), series->size(), instruments);
}

// Does not test for review itself; CaptureReview::on_reload_capture reaches it only while live.
// One reader serves all the variables, and the analysis is refreshed once at the end rather than
// after each of them.
void CaptureFolders::reload_live_calcs() {
    const ChannelRegistry* registry = host_.registry();
    if (!registry) return;
    const auto path = readable_last_capture();
    if (!path) return;
    // Gathered before the file is opened, so a dashboard without calculated variables returns at
    // the next test and costs no read.
    std::vector<ChannelPtr> calcs;
    for (const std::string& id : plotted_channel_ids(host_.instruments())) {
        const ChannelPtr channel = registry->channel(id);
        if (channel && channel->is_calculated()) calcs.push_back(channel);
    }
    if (calcs.empty()) return;
    auto reader = open_last_capture(*path, "reload");
    if (!reader) return;
    int replaced = 0;
    for (const ChannelPtr& channel : calcs) {
        // A variable the capture yields no series for is passed over; its curve stays as it was
        // and the others are still replaced.
        if (const auto series = review::read_recorded_monotonic(*reader, *channel, registry))
            replaced += replace_live_history(channel->id, *series);
    }
    review::close_quietly(*reader);
    if (replaced == 0) return;
    refresh_analysis();
    capture_folders_last_run_log.info("Reloaded {} calculated variable(s) on {} instrument(s)", calcs.size(), replaced);
}

}  // namespace kelvara::ui
