#pragma once
// The histogram's own settings in a workspace record: the binning, the source
// plot and range, the draw styles, the hidden members and whether the
// readout shows the bin range. Read key by key and tolerantly: a key that is
// missing or of the wrong kind reads as its default.
#include "processing/analysis/histogram/histogram_config.h"
#include "processing/analysis/source.h"
#include "shared/json/json_value.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_constants.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara::ui {

struct HistogramRecord {
    analysis::HistogramConfig config;
    QString source_id;
    analysis::AnalysisRange scope = analysis::AnalysisRange::Full;
    QString default_style = QString::fromLatin1(STYLE_FILLED);
    // Members' own draw styles and the hidden members, by id.
    QHash<QString, QString> member_styles;
    QSet<QString> hidden;
    bool show_bin_range = true;

    // A record that is not an object reads as none.
    static std::optional<HistogramRecord> read(const JsonValue& record);
    // Writes the styles of `members` (in that order) that differ from the
    // default, as an object that may be empty, and only when some member has
    // a style of its own; the hidden ids sorted.
    JsonValue::Object write(const QStringList& members) const;
};

}  // namespace kelvara::ui
