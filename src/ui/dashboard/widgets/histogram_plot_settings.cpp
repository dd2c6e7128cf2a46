// The histogram's workspace record (read key by key, tolerantly) and what
// the Distribution view reads: one row per member and a line on how the
// first member's bars were built.
#include "ui/dashboard/widgets/histogram_plot.h"

#include "core/workspace.h"
#include "shared/number_format.h"
#include "ui/dashboard/widgets/workspace_view_records.h"

#include <QComboBox>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {

// Guards the loader: a style name not in HISTOGRAM_STYLES is refused. The comparison is by
// content, since one side is a std::string.
bool is_draw_style(const std::string& style) {
    return std::any_of(HISTOGRAM_STYLES.begin(), HISTOGRAM_STYLES.end(),
                       [&](const char* s) { return style == s; });
}

// Works from the right so that earlier insertions do not shift the positions still to come:
// 1234567 becomes 1234,567 and then 1,234,567. The sign is set aside first, otherwise -123456
// would come out as -,123,456.
QString grouped_count(std::int64_t value) {
    QString digits = QString::number(value < 0 ? -value : value);
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

}  // namespace

JsonValue::Object HistogramPlotWidget::histogram_settings() const {
    // Starts from the config's own keys and adds the widget's to the same flat object, which is
    // why the loader can hand the whole record to HistogramConfig::from_dict.
    JsonValue::Object out = config_.to_dict().as_object();
    out.insert_or_assign("source_instrument", JsonValue(binding_->source_id().toStdString()));
    out.insert_or_assign("scope", JsonValue(std::string(analysis::range_value(binding_->kind()))));
    out.insert_or_assign("style", JsonValue(default_draw_style_.toStdString()));
    if (!member_draw_styles_.isEmpty()) {
        // Entries equal to the default are left out, so the object may be empty.
        JsonValue::Object styles;
        // Going through the members leaves out styles still held for ids that are no longer
        // members.
        for (const QString& id : members_) {
            const auto found = member_draw_styles_.constFind(id);
            if (found == member_draw_styles_.constEnd() || *found == default_draw_style_) continue;
            styles.insert_or_assign(id.toStdString(), JsonValue(found->toStdString()));
        }
        out.insert_or_assign("styles", JsonValue(std::move(styles)));
    }
    if (!hidden_.isEmpty()) {
        QStringList ids(hidden_.begin(), hidden_.end());
        // Sorted so that the saved list does not depend on the iteration order of the set.
        ids.sort();
        JsonValue::Array hidden;
        for (const QString& id : ids) hidden.emplace_back(id.toStdString());
        out.insert_or_assign("hidden", JsonValue(std::move(hidden)));
    }
    // Written only when switched off; the loader reads a missing key as on.
    if (!show_bin_range_) out.insert_or_assign("bin_range", JsonValue(false));
    return out;
}

// Each field falls back to its default when the key is missing or has the wrong type, so nothing
// from the previous state survives a load. A record that is not an object changes nothing at all.
void HistogramPlotWidget::load_histogram_settings(const JsonValue& record) {
    if (!record.is_object()) return;
    const JsonValue::Object& fields = record.as_object();
    const auto field = [&](const char* key) { return fields.find(key); };
    loading_ = true;
    config_ = analysis::HistogramConfig::from_dict(record);

    analysis::AnalysisRange kind = analysis::AnalysisRange::Full;
    if (const JsonValue* scope = field("scope"); scope && scope->is_string()) {
        kind = analysis::range_from_value(scope->as_string()).value_or(analysis::AnalysisRange::Full);
    }
    // Kind and source id are both in place before rebind_scope runs, so it sees the complete new
    // choice.
    binding_->set_kind_direct(kind);
    const JsonValue* source = field("source_instrument");
    binding_->set_source_id(source && source->is_string() ? QString::fromStdString(source->as_string()) : QString());
    rebind_scope();

    const JsonValue* style = field("style");
    // The default is set first, so a missing or unknown style does not keep the one used before
    // the load.
    default_draw_style_ = QString::fromLatin1(STYLE_FILLED);
    if (style && style->is_string() && is_draw_style(style->as_string())) {
        default_draw_style_ = QString::fromStdString(style->as_string());
    }
    member_draw_styles_.clear();
    if (const JsonValue* styles = field("styles"); styles && styles->is_object()) {
        for (const auto& [id, value] : styles->as_object()) {
            if (value.is_string() && is_draw_style(value.as_string())) {
                member_draw_styles_.insert(QString::fromStdString(id), QString::fromStdString(value.as_string()));
            }
        }
    }
    hidden_.clear();
    if (const JsonValue* hidden = field("hidden"); hidden && hidden->is_array()) {
        for (const JsonValue& id : hidden->as_array()) {
            // Ids are not checked against the members, because load_record calls this before the
            // members are added.
            if (id.is_string()) hidden_.insert(QString::fromStdString(id.as_string()));
        }
    }
    const JsonValue* bin_range = field("bin_range");
    // Only an explicit false switches it off; the string "false" or a number leaves it on.
    show_bin_range_ = !(bin_range && bin_range->is_bool() && !bin_range->as_bool());

    sync_controls();
    rebuild_legend();
    // Cleared only after the controls are synchronised, so handlers they set off still see
    // loading_ and do not emit histogram_config_changed.
    loading_ = false;
    schedule_recompute();
}

void HistogramPlotWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.histogram = histogram_settings();
}

void HistogramPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    // Everything is restored before the members exist, so the later stage has nothing to do.
    if (stage != RecordStage::BeforeMembers) return;
    // The legend settings come first because load_histogram_settings rebuilds the legend.
    load_legend_settings(legend_record(stored.legend));
    if (!stored.histogram.empty()) load_histogram_settings(JsonValue(stored.histogram));
}

// ---- the Distribution view ------------------------------------------------------------

std::vector<DistributionRow> HistogramPlotWidget::distribution_rows() const {
    std::vector<DistributionRow> rows;
    for (const QString& id : members_) {
        DistributionRow row{id, legend_name(id), member_color(id), std::nullopt};
        const analysis::HistogramPtr h = histogram(id);
        // The row is added either way; without valid statistics the field stays nullopt, so rows
        // match the members one to one and in order.
        if (h && h->ok() && h->metadata.statistics.count > 0) row.statistics = h->metadata.statistics;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString HistogramPlotWidget::metadata_text() const {
    const analysis::HistogramPtr h = members_.isEmpty() ? nullptr : histogram(members_.front());
    // The check on ok() also covers the reads of edges.front() and edges.back() below.
    if (!h || !h->ok()) return QStringLiteral("Bins --  \u00b7  range --");
    const analysis::HistogramMetadata& meta = h->metadata;
    QStringList parts;
    QString bins = QStringLiteral("%1 bins").arg(h->bin_count());
    if (meta.binning == analysis::BinningMode::Auto) {
        bins += QStringLiteral(" (auto)");
    } else if (h->bin_count() < config_.resolved_bin_count()) {
        // Reached when the bin count was set by hand but fewer bins were built: 50 asked for and
        // 12 built reads "12 bins (of 50 asked for — 1 unit is the finest)".
        bins += QStringLiteral(" (of %1 asked for \u2014 1 unit is the finest)").arg(config_.resolved_bin_count());
    }
    parts << bins;
    parts << QStringLiteral("width %1").arg(format_value(meta.bin_width));
    QString span = QStringLiteral("[%1, %2]").arg(format_value(h->edges.front()), format_value(h->edges.back()));
    if (meta.range_is_manual()) span += QStringLiteral(" (manual)");
    parts << span;
    parts << QStringLiteral("%1 counted").arg(grouped_count(meta.used_samples));
    if (meta.out_of_range() > 0) {
        // The same count is worded by cause: 1500 samples read "1,500 outside range" under a
        // manual range and "1,500 outliers excluded" otherwise.
        parts << (meta.range_is_manual() ? QStringLiteral("%1 outside range") : QStringLiteral("%1 outliers excluded"))
                     .arg(grouped_count(meta.out_of_range()));
    }
    if (meta.non_finite_samples > 0) parts << QStringLiteral("%1 gaps").arg(grouped_count(meta.non_finite_samples));
    return parts.join(QStringLiteral("  \u00b7  "));
}

}  // namespace kelvara::ui
