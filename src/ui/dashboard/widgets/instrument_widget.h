#pragma once
// What every instrument widget answers to, and the optional capabilities a
// caller looks for before using them.
//
// An instrument widget derives from `InstrumentBase` (instrument_base.h),
// which implements `InstrumentWidget` (the required operations) and declares
// the signals; a kind adds any of the capability interfaces below, which
// callers find with `capability<T>(widget)`, skipping the step when it is
// absent. Sample arrays are shared and immutable: the same arrays reach
// every instrument that shows a variable.
#include "shared/records/dashboard_records.h"
#include "shared/records/plot_style.h"
#include "shared/threading/shared_array.h"
#include "services/review/review_series_meta.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace kelvara::ui {

using Samples = SharedArray<double>;

// The required operations.
class InstrumentWidget {
public:
    virtual ~InstrumentWidget() = default;
    virtual QWidget* widget() = 0;

    // Adding a member that is already there acts as update_channel.
    virtual void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) = 0;
    // Label and style change in place; an id that is not a member is ignored.
    virtual void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) = 0;
    virtual void remove_channel(const QString& channel_id) = 0;
    // The member's newest live data; never redraws by itself.
    virtual void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) = 0;
    virtual void exit_review() = 0;
    // The members in display order.
    virtual QStringList channel_ids() const = 0;
    // Listed ids first, in that order; members not listed follow as before.
    virtual void set_order(const QStringList& channel_ids) = 0;
};

// ---- Flags (read with a default of false) ----------------------------------
class InstrumentFlags {
public:
    virtual ~InstrumentFlags() = default;
    virtual bool needs_exact_review() const { return false; }
    virtual bool keeps_analysis_target() const { return false; }
};

// ---- Members ---------------------------------------------------------------
class MemberQueries {
public:
    virtual ~MemberQueries() = default;
    // The member's resolved style (palette colour filled in).
    virtual std::optional<ViewStyle> member_style(const QString& channel_id) const = 0;
};

class RowOrder {
public:
    virtual ~RowOrder() = default;
    virtual QStringList ordered_ids() const = 0;
};

class ChannelVisibility {
public:
    virtual ~ChannelVisibility() = default;
    // True for an id that is not a member.
    virtual bool is_channel_visible(const QString& channel_id) const = 0;
    virtual void set_channel_visible(const QString& channel_id, bool visible) = 0;
};

class DefaultStyleProvider {
public:
    virtual ~DefaultStyleProvider() = default;
    virtual ViewStyle default_style() const = 0;
};

class UnavailableMarking {
public:
    virtual ~UnavailableMarking() = default;
    virtual void set_channels_unavailable(const QStringList& channel_ids) = 0;
};

// The plot look: a theme of its own, or the colour scheme's while it follows
// the application (keeping its own time format and value scale).
class PlotAppearance {
public:
    virtual ~PlotAppearance() = default;
    virtual PlotTheme theme() const = 0;
    virtual void apply_theme(const PlotTheme& theme) = 0;
    // Applied only while the widget follows the application's scheme.
    virtual void apply_app_theme(const PlotTheme& theme) = 0;
    virtual bool follows_app_theme() const = 0;
    virtual void set_follows_app_theme(bool follows) = 0;
};

class ValueAliasTarget {
public:
    virtual ~ValueAliasTarget() = default;
    virtual void set_value_aliases(const QString& channel_id, const std::map<std::int64_t, std::string>& aliases) = 0;
};

// ---- Live operation --------------------------------------------------------
struct ChannelHistory {
    Samples timestamps;
    Samples values;
    std::vector<double> break_times;
};

class LiveDataControl {
public:
    virtual ~LiveDataControl() = default;
    virtual void clear_data() = 0;
};

// A run break (the instrument base answers with nothing).
class BreakMarker {
public:
    virtual ~BreakMarker() = default;
    virtual void mark_break() = 0;
};

class FollowControl {
public:
    virtual ~FollowControl() = default;
    // Absent, or 0 or less: follow the whole run.
    virtual void begin_follow(std::optional<double> window_seconds) = 0;
};

class HistorySource {
public:
    virtual ~HistorySource() = default;
    virtual std::optional<ChannelHistory> channel_history(const QString& channel_id) const = 0;
    // False for a history that keeps only the samples where the value changed
    // (a digital row): right for another such row, wrong for a curve that
    // joins its points or for an export of every sample.
    virtual bool keeps_every_sample() const { return true; }
};

class HistoryBackfill {
public:
    virtual ~HistoryBackfill() = default;
    virtual void backfill_history(const QString& channel_id, const ChannelHistory& history) = 0;
};

// Replaces a live curve's samples from the first new time on, keeping the
// older samples and run breaks (a recomputed calculated variable).
class HistoryReplace {
public:
    virtual ~HistoryReplace() = default;
    virtual void replace_history(const QString& channel_id, const Samples& timestamps, const Samples& values) = 0;
};

class HistoryWindow {
public:
    virtual ~HistoryWindow() = default;
    virtual void set_history_seconds(double seconds) = 0;
};

// ---- Time axis and synchronisation -----------------------------------------
class TimeRangeControl {
public:
    virtual ~TimeRangeControl() = default;
    virtual std::pair<double, double> x_range() const = 0;
    // Shows exactly that range; the follow state is left alone.
    virtual void set_x_range(double lo, double hi) = 0;
    // Wall-clock epoch seconds of the zero the range and the hover times
    // count from; absent while unknown. Linked instruments translate through
    // it, since each counts from a zero of its own.
    virtual std::optional<double> time_origin() const = 0;
};

// Dashboard timeline alignment of the time and digital plots.
class TimelineSync {
public:
    virtual ~TimelineSync() = default;
    // Records group membership and realigns the dashboard; an unchanged
    // flag does nothing.
    virtual void set_synchronized(bool synchronized) = 0;
    virtual bool is_timeline_synced() const = 0;
    // Left edge of the time area in pixels, from content only.
    virtual int natural_timeline_left() const = 0;
    // Stores max(0, origin); the time area starts at the larger of the
    // natural margin and the origin.
    virtual void set_timeline_origin(int origin_px) = 0;
    // Shows or clears another member's hover time, never re-announcing it.
    virtual void set_synced_cursor(std::optional<double> time) = 0;
};

// ---- Export ----------------------------------------------------------------
// A widget that draws its members against a time axis of its own, as an
// export reads it (time plot): the axis's zero on the acquisition and the
// wall clock, the span on screen, the measurement cursors' interval and the
// span its members' samples cover. The samples come through HistorySource.
class TimeSeriesExport {
public:
    virtual ~TimeSeriesExport() = default;
    // Acquisition-clock seconds of the axis's zero; absent before the first
    // live sample.
    virtual std::optional<double> live_time_base() const = 0;
    // Wall-clock epoch seconds of the axis's zero, or absent.
    virtual std::optional<double> time_origin() const = 0;
    // The time span on screen (lo, hi).
    virtual std::pair<double, double> visible_x_range() const = 0;
    // The interval the measurement cursors mark out; absent unless both are
    // placed.
    virtual std::optional<std::pair<double, double>> cursor_interval() const { return std::nullopt; }
    // The earliest first and the latest last sample over the members; absent
    // when none holds a sample.
    virtual std::optional<std::pair<double, double>> series_span() const = 0;
};

// Asks for a file to save to; empty text means cancelled.
using SaveFileChooser =
    std::function<QString(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)>;

// Saves a picture of the instrument as PNG, asking for the file.
class ImageExport {
public:
    virtual ~ImageExport() = default;
    virtual void save_image() = 0;
    // Replaces the file dialog (tests answer instead of a user).
    virtual void set_file_chooser(SaveFileChooser chooser) = 0;
};

// ---- Measuring instruments (FFT, spectrogram, histogram) -------------------
class RecomputeControl {
public:
    virtual ~RecomputeControl() = default;
    virtual void schedule_recompute() = 0;
};

// One time plot a measuring instrument may read: its instrument id, its
// title and its widget.
struct ScopeSourceEntry {
    QString id;
    QString title;
    QWidget* widget = nullptr;
};

class ScopeSourceTarget {
public:
    virtual ~ScopeSourceTarget() = default;
    // Every time plot that can serve as a source, in the window's instrument
    // order; pushed after every structural change and every workspace load.
    virtual void set_scope_sources(const std::vector<ScopeSourceEntry>& sources) = 0;
};

// ---- Capture review ---------------------------------------------------------
// Times handed to these are seconds on the review axis (the capture's
// wall-clock time minus the review's origin).

// Reads a member's exact recorded samples between two review times (absent:
// from the start / to the end); absent when it has none. May throw.
using ExactSeriesReader = std::function<std::optional<std::pair<Samples, Samples>>(
    const QString& channel_id, std::optional<double> t_start, std::optional<double> t_end)>;

// Draws recorded data: every kind that can show a recording.
class ReviewDisplay {
public:
    virtual ~ReviewDisplay() = default;
    // Draws a whole recorded series in one shot; the first call enters review
    // (live scrolling stopped, live curves cleared). Without meta the arrays
    // are the whole recording.
    virtual void show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                             const Samples& times, const Samples& values,
                             const std::optional<review::ReviewSeriesMeta>& meta = std::nullopt) = 0;
    virtual bool is_reviewing() const = 0;
    // The resolved style of every curve drawn in review, in drawing order.
    virtual std::vector<std::pair<QString, ViewStyle>> review_styles() const = 0;
    // A review curve's label, else the channel id.
    virtual QString review_label(const QString& channel_id) const = 0;
};

// Absolute time labels and the joins of glued captures (time plot, Digital Plot).
class ReviewTimeAxis {
public:
    virtual ~ReviewTimeAxis() = default;
    // Wall-clock epoch seconds of the axis's zero, or absent.
    virtual void set_time_origin(std::optional<double> wall_epoch) = 0;
    // Times where joined captures meet; empty clears.
    virtual void set_capture_boundaries(const std::vector<double>& times) = 0;
};

// Measurements read the recording itself through this provider (time plot).
class ExactSampleTarget {
public:
    virtual ~ExactSampleTarget() = default;
    // Installs the provider; an empty function removes it.
    virtual void set_exact_provider(ExactSeriesReader reader) = 0;
};

// Finer reads of a zoomed-in reduced curve (time plot). The widget asks with
// its signal review_detail_requested(channel id, start, end, point budget).
class ReviewDetailTarget {
public:
    virtual ~ReviewDetailTarget() = default;
    // The meta of a review curve; absent for a channel that is not one.
    virtual std::optional<review::ReviewSeriesMeta> review_meta(const QString& channel_id) const = 0;
    // Draws an answered detail read; ignored for a curve no longer drawn or
    // after review ended.
    virtual void apply_review_detail(const QString& channel_id, double t_start, double t_end, const Samples& times,
                                     const Samples& values) = 0;
};

// ---- Look and preferences --------------------------------------------------
class ZoomControl {
public:
    virtual ~ZoomControl() = default;
    virtual void set_zoom_factor(double factor) = 0;
    virtual void zoom_to_fit() = 0;
};

class NumberFormatRefresh {
public:
    virtual ~NumberFormatRefresh() = default;
    virtual void refresh_number_format() = 0;
};

// Shows a member's last value again, discarding text the user typed (the
// answer to a rejected or failed value write).
class ValueRefresh {
public:
    virtual ~ValueRefresh() = default;
    virtual void refresh_value(const QString& channel_id) = 0;
};

// The instrument widget behind a window widget, or null (a placeholder).
InstrumentWidget* instrument_widget_of(QWidget* widget);

// The capability of a widget, or null.
template <typename Capability>
Capability* capability(InstrumentWidget& widget) {
    return dynamic_cast<Capability*>(&widget);
}
template <typename Capability>
const Capability* capability(const InstrumentWidget& widget) {
    return dynamic_cast<const Capability*>(&widget);
}

}  // namespace kelvara::ui
