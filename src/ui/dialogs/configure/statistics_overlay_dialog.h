#pragma once
// "Statistics overlays": how the statistics overlays of one signal, or of
// several at once, are drawn on a time plot. One row of editors per overlay
// kind: shown or not, line style, width, opacity, fill and border (band kinds
// only) and colour (empty: follow the signal's own curve). Edits overlay
// styles only, never the signal's own look.
#include <QDialog>
#include <QStringList>
#include <map>
#include <vector>

#include "processing/analysis/statistics/overlays.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kelvara::ui {

class StatisticsOverlayDialog : public QDialog {
    Q_OBJECT
public:
    inline static const QString FOLLOW_SIGNAL = QStringLiteral("Follow signal");
    inline static const QString START_COLOR = QStringLiteral("#888888");

    struct Row {
        analysis::OverlayKind kind;
        QCheckBox* show = nullptr;
        QComboBox* line = nullptr;
        QSpinBox* width = nullptr;
        QSpinBox* opacity = nullptr;
        QComboBox* fill = nullptr;
        QCheckBox* border = nullptr;
        QPushButton* color = nullptr;
        QPushButton* reset = nullptr;
        QString color_name;  // "#rrggbb", or empty to follow the signal
    };

    StatisticsOverlayDialog(const analysis::SignalOverlayConfig& config, const QStringList& labels,
                            QWidget* parent = nullptr);

    // Every kind's edited style, normalised; `hidden` is the seed's.
    std::map<analysis::OverlayKind, analysis::OverlayStyle> styles() const;

    QLabel* heading() const { return heading_; }
    const Row& row(analysis::OverlayKind kind) const;
    // The colour chooser's answer for a row (the colour button's click).
    void pick_color(analysis::OverlayKind kind);
    void reset_color(analysis::OverlayKind kind);

private:
    Row& row_of(analysis::OverlayKind kind);
    void show_color(Row& row);

    analysis::SignalOverlayConfig seed_;
    QLabel* heading_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace kelvara::ui
