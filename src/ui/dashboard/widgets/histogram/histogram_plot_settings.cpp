// The histogram's workspace record (read key by key, tolerantly) and what
// the Distribution view reads: one row per member and a line on how the
// first member's bars were built.
#include "ui/dashboard/widgets/histogram/histogram_plot.h"

#include "core/workspace/workspace.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_record.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_text.h"
#include "ui/dashboard/widgets/workspace_view_records.h"

namespace kelvara::ui {

JsonValue::Object HistogramPlotWidget::histogram_settings() const {
    // The initialiser is positional, so these values must stay in the order in which
    // HistogramRecord declares its fields.
    const HistogramRecord record{
        config(), binding_->stored_source_id(), binding_->kind(), default_draw_style_, member_draw_styles_,
        hidden_,  show_bin_range()};
    return record.write(channel_ids());
}

void HistogramPlotWidget::load_histogram_settings(const JsonValue& record) {
    const std::optional<HistogramRecord> stored = HistogramRecord::read(record);
    // A record that cannot be read leaves the current settings untouched.
    if (!stored) return;
    // Until it is cleared below, the flag stops the binding and the control handlers from
    // announcing these changes as edits.
    loading_ = true;
    binning_->set_config(stored->config);
    binding_->set_kind_direct(stored->scope);
    binding_->set_source_id(stored->source_id);
    // Follows the stored range and source id, so that the binding is refilled and bound with them
    // and not with the previous ones.
    rebind_scope();
    default_draw_style_ = stored->default_style;
    member_draw_styles_ = stored->member_styles;
    hidden_ = stored->hidden;
    legend_->set_show_bin_range(stored->show_bin_range);
    sync_controls();
    rebuild_legend();
    loading_ = false;
    // One recompute covers all the changes above, requested after the flag is down.
    schedule_recompute();
}

void HistogramPlotWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.histogram = histogram_settings();
}

void HistogramPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    // The settings are applied in this stage alone; calls for other stages change nothing.
    if (stage != RecordStage::BeforeMembers) return;
    load_legend_settings(legend_record(stored.legend));
    // An empty object would read as a record full of defaults, so it is skipped and the current
    // settings stay.
    if (!stored.histogram.empty()) load_histogram_settings(JsonValue(stored.histogram));
}

// ---- the Distribution view ------------------------------------------------------------

std::vector<DistributionRow> HistogramPlotWidget::distribution_rows() const {
    std::vector<DistributionRow> rows;
    for (const Member& member : members_) {
        DistributionRow row{member.id, legend_name(member.id), member_color(member.id), std::nullopt};
        const analysis::HistogramPtr h = histogram(member.id);
        // A member without a usable histogram or counted samples keeps its row, with the
        // statistics left empty.
        if (h && h->ok() && h->metadata.statistics.count > 0) row.statistics = h->metadata.statistics;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString HistogramPlotWidget::metadata_text() const {
    const analysis::HistogramPtr h = members_.empty() ? nullptr : histogram(members_.front().id);
    if (!h || !h->ok()) return QStringLiteral("Bins --  \u00b7  range --");
    const analysis::HistogramMetadata& meta = h->metadata;
    QStringList segments;
    QString bins = QStringLiteral("%1 bins").arg(h->bin_count());
    if (meta.binning == analysis::BinningMode::Auto) {
        bins += QStringLiteral(" (auto)");
    } else if (h->bin_count() < config().resolved_bin_count()) {
        bins += QStringLiteral(" (of %1 asked for \u2014 1 unit is the finest)").arg(config().resolved_bin_count());
    }
    segments << bins;
    segments << QStringLiteral("width %1").arg(histogram_value_text(meta.bin_width));
    // front and back need a non-empty edge list; the ok() check above is what this relies on.
    QString span =
        QStringLiteral("[%1, %2]").arg(histogram_value_text(h->edges.front()), histogram_value_text(h->edges.back()));
    if (meta.range_is_manual()) span += QStringLiteral(" (manual)");
    segments << span;
    segments << QStringLiteral("%1 counted").arg(histogram_count_text(meta.used_samples));
    if (meta.out_of_range() > 0) {
        // The same count reads differently by cause: 1,200 samples are "outside range" when the
        // user set the span, and "outliers excluded" when it was chosen automatically.
        segments << (meta.range_is_manual() ? QStringLiteral("%1 outside range")
                                            : QStringLiteral("%1 outliers excluded"))
                        .arg(histogram_count_text(meta.out_of_range()));
    }
    if (meta.non_finite_samples > 0)
        segments << QStringLiteral("%1 gaps").arg(histogram_count_text(meta.non_finite_samples));
    return segments.join(QStringLiteral("  \u00b7  "));
}

}  // namespace kelvara::ui
