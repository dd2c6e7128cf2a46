/*
 * Converts between the histogram's settings struct and its JSON object. Reading starts from a
 * default struct and overwrites a field when its key holds a usable value, so a damaged key costs
 * that one setting and not the record. Writing starts from the binning's own keys and lays the
 * others beside them in the same flat object. Some defaults are left out on writing, which works
 * because reading restores them.
 */
#include "ui/dashboard/widgets/histogram/histogram_plot_record.h"

namespace kelvara::ui {

std::optional<HistogramRecord> HistogramRecord::read(const JsonValue& record) {
    if (!record.is_object()) return std::nullopt;
    const JsonValue::Object& fields = record.as_object();
    const auto field = [&](const char* key) { return fields.find(key); };
    HistogramRecord out;
    // The binning keys sit at the top level of the record, so the whole record is handed over, not
    // a nested object.
    out.config = analysis::HistogramConfig::from_dict(record);
    if (const JsonValue* scope = field("scope"); scope && scope->is_string()) {
        // A string that names no known range falls back to the full range.
        out.scope = analysis::range_from_value(scope->as_string()).value_or(analysis::AnalysisRange::Full);
    }
    if (const JsonValue* source = field("source_instrument"); source && source->is_string()) {
        out.source_id = QString::fromStdString(source->as_string());
    }
    if (const JsonValue* style = field("style");
        style && style->is_string() && is_histogram_style(style->as_string())) {
        out.default_style = QString::fromStdString(style->as_string());
    }
    if (const JsonValue* styles = field("styles"); styles && styles->is_object()) {
        for (const auto& [id, value] : styles->as_object()) {
            // Checked per entry: one unknown style drops that member's entry and keeps the rest.
            if (value.is_string() && is_histogram_style(value.as_string())) {
                out.member_styles.insert(QString::fromStdString(id), QString::fromStdString(value.as_string()));
            }
        }
    }
    if (const JsonValue* hidden = field("hidden"); hidden && hidden->is_array()) {
        for (const JsonValue& id : hidden->as_array()) {
            if (id.is_string()) out.hidden.insert(QString::fromStdString(id.as_string()));
        }
    }
    const JsonValue* bin_range = field("bin_range");
    // Only an explicit false switches the range off; a missing key, 0 or the string "false" leaves
    // it on.
    out.show_bin_range = !(bin_range && bin_range->is_bool() && !bin_range->as_bool());
    return out;
}

JsonValue::Object HistogramRecord::write(const QStringList& members) const {
    JsonValue::Object out = config.to_dict().as_object();
    out.insert_or_assign("source_instrument", JsonValue(source_id.toStdString()));
    out.insert_or_assign("scope", JsonValue(std::string(analysis::range_value(scope))));
    out.insert_or_assign("style", JsonValue(default_style.toStdString()));
    if (!member_styles.isEmpty()) {
        JsonValue::Object styles;
        for (const QString& id : members) {
            const auto found = member_styles.constFind(id);
            if (found == member_styles.constEnd() || *found == default_style) continue;
            styles.insert_or_assign(id.toStdString(), JsonValue(found->toStdString()));
        }
        out.insert_or_assign("styles", JsonValue(std::move(styles)));
    }
    if (!hidden.isEmpty()) {
        // A QSet has no stable order, so sorting makes equal sets write equal records.
        QStringList ids(hidden.begin(), hidden.end());
        ids.sort();
        JsonValue::Array sorted;
        for (const QString& id : ids) sorted.emplace_back(id.toStdString());
        out.insert_or_assign("hidden", JsonValue(std::move(sorted)));
    }
    if (!show_bin_range) out.insert_or_assign("bin_range", JsonValue(false));
    return out;
}

}  // namespace kelvara::ui
