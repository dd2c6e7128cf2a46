/*
 * Fills the histogram's legend box, writes hover readouts into it and resolves pointer positions
 * to its rows. rebuild() stores the members and their display names; box row 0 is the menu entry,
 * so member i sits in box row i + 1, an offset that write_readouts(), hit() and tooltip() share.
 * The caller gets texts from readout() and passes them to set_readouts(), which keeps them so that
 * a rebuild can write them again. A name mode picked in the menu is only announced through a
 * signal, while the bin range switch is stored here before it is announced.
 */
#include "ui/dashboard/widgets/histogram/histogram_plot_legend.h"

#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_constants.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_text.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/indicators.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace kelvara::ui {

namespace {

// Added above and below each row in hit(), so a press slightly outside a row's text still reaches
// it.
constexpr double ROW_SLACK_PX = 2.0;
const QString SEPARATOR = QStringLiteral("  \u00b7  ");

// One member's legend swatch: its draw style in its colour, or the crossed-out eye while hidden.
class BarSample : public CurveSample {
public:
    // The base class gets no curve; paint() works only from the values kept here, so a changed
    // colour, style or visibility needs a new sample, which rebuild() makes.
    BarSample(QColor color, QString style, bool hidden)
        : CurveSample(nullptr), color_(std::move(color)), style_(std::move(style)), hidden_(hidden) {}
    QRectF bounding_rect() const override { return {0, 0, STOCK_SAMPLE_SIZE, LEGEND_SAMPLE_HEIGHT}; }
    void paint(QPainter& painter) override {
        // Paired with restore() at the end so that the pen, brush and opacity set here do not
        // carry over into whatever is painted next.
        painter.save();
        painter.setPen(QPen(color_, 1));
        painter.setBrush(Qt::NoBrush);
        const QRectF box(2, 2, 16, 11);
        // Being hidden takes precedence over the draw style. If the eye icon is not available, a
        // faint box with a grey stroke across it stands in.
        if (hidden_) {
            if (const auto icon = invisible_eye_icon()) {
                painter.drawImage(QRectF(1, 0, LEGEND_SAMPLE_HEIGHT, LEGEND_SAMPLE_HEIGHT), *icon);
            } else {
                painter.setOpacity(0.35);
                painter.drawRect(box);
                painter.setPen(QPen(QColor(QString::fromLatin1(HISTOGRAM_GREY)), 1));
                painter.drawLine(QPointF(2, 12), QPointF(18, 2));
            }
        } else if (style_ == QLatin1String(STYLE_STEP)) {
            painter.drawLine(QPointF(1, 12), QPointF(10, 12));
            painter.drawLine(QPointF(10, 12), QPointF(10, 3));
            painter.drawLine(QPointF(10, 3), QPointF(19, 3));
        } else {
            // Step was handled above, so every style except outline is painted as a filled box.
            if (style_ != QLatin1String(STYLE_OUTLINE)) painter.setBrush(color_);
            painter.drawRect(box);
        }
        painter.restore();
    }

private:
    QColor color_;
    QString style_;
    bool hidden_;
};

}  // namespace

HistogramLegend::HistogramLegend(plot::PlotWidget& plot, QWidget* menu_parent) {
    auto legend = std::make_unique<CompactLegend>(QPointF(10, 10));
    // The plain pointer is taken before ownership moves to the plot, so box_ is valid only as long
    // as the plot keeps this legend.
    box_ = legend.get();
    plot.set_legend(std::move(legend));
    box_->set_visible(false);
    build_menu(menu_parent);
}

void HistogramLegend::build_menu(QWidget* parent) {
    menu_ = new QMenu(parent);
    menu_->setObjectName(QStringLiteral("histogram_legend_menu"));
    menu_->setToolTipsVisible(true);
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    // An entry's index doubles as its LegendNameMode value, here and in sync_menu(), so the table
    // must stay in the order of the enum.
    for (std::size_t i = 0; i < LEGEND_NAME_MODES.size(); ++i) {
        const LegendModeInfo& mode = LEGEND_NAME_MODES[i];
        QAction* action = menu_->addAction(QString::fromUtf8(mode.label.data(), mode.label.size()));
        action->setCheckable(true);
        action->setToolTip(QString::fromUtf8(mode.tooltip.data(), mode.tooltip.size()));
        group->addAction(action);
        name_actions_.push_back(action);
        connect(action, &QAction::triggered, this, [this, i] {
            const LegendSettings next = settings_.with(static_cast<LegendNameMode>(i));
            // settings_ is left unchanged here: the listener has to store the new settings and
            // rebuild the rows. Picking the mode already in use emits nothing.
            if (next != settings_) emit settings_chosen(next);
        });
    }
    menu_->addSeparator();
    bin_range_action_ = menu_->addAction(QStringLiteral("Show bin range"));
    bin_range_action_->setCheckable(true);
    bin_range_action_->setToolTip(QStringLiteral("Write the range of values each bin covers before its sample "
                                                 "count in the legend; off shows the count and share alone"));
    connect(bin_range_action_, &QAction::triggered, this, [this](bool on) {
        if (on == show_bin_range_) return;
        // Stored before the signal, so a listener that reads the state or asks for a readout
        // already gets the new form.
        show_bin_range_ = on;
        emit bin_range_changed();
    });
}

void HistogramLegend::sync_menu() {
    // Brings the check marks in line with the stored state. setChecked() does not emit triggered,
    // so syncing never looks like a user's choice.
    const int mode = static_cast<int>(settings_.names());
    for (int i = 0; i < static_cast<int>(name_actions_.size()); ++i) name_actions_[i]->setChecked(i == mode);
    bin_range_action_->setChecked(show_bin_range_);
}

// ---- rows ---------------------------------------------------------------------------

void HistogramLegend::rebuild(std::vector<Row> rows, const std::optional<QString>& selected, const QColor& faded) {
    rows_ = std::move(rows);
    selected_ = selected;
    std::vector<std::string> labels;
    // The names depend on all labels together, so they are computed for the complete list; names_
    // must hold one entry per row because it is indexed alongside rows_.
    for (const Row& row : rows_) labels.push_back(row.label.toStdString());
    names_.clear();
    for (const std::string& name : settings_.legend_names(labels)) names_.push_back(QString::fromStdString(name));

    box_->clear();
    box_->add_item(std::make_unique<LegendMenuSample>([box = box_] { return box->text_color(); }), QString());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& member = rows_[i];
        QString text = names_[i];
        std::optional<QColor> color;
        if (member.hidden) color = QColor(QString::fromLatin1(HISTOGRAM_GREY));
        // Checked after hidden so that the faded colour replaces the grey when a member is both
        // hidden and unavailable.
        if (member.unavailable) {
            text += QStringLiteral(" = ") + UNAVAILABLE_NOTE;
            color = faded;
        }
        box_->add_item(std::make_unique<BarSample>(member.color, member.draw_style, member.hidden), text);
        const std::size_t row = box_->row_count() - 1;
        box_->set_row_label(row, text, selected_ == member.id, member.unavailable, color);
        box_->row(row).label.strike = member.hidden;
    }
    box_->update_size();
    // The menu row is always added, so visibility follows the member rows; without members the box
    // and its menu entry disappear.
    box_->set_visible(!rows_.empty());
    // The labels were just reset to bare names, so the readouts still held are written back;
    // otherwise they would vanish until set_readouts() received a different set.
    if (!readouts_.isEmpty()) write_readouts();
}

QString HistogramLegend::readout(const analysis::Histogram& histogram, const analysis::HistogramBin& bin) const {
    QString text;
    // The brackets mark the lower bound as included and the upper one as excluded.
    if (show_bin_range_) {
        text = QStringLiteral("[%1, %2)").arg(histogram_value_text(bin.lower), histogram_value_text(bin.upper)) +
               SEPARATOR;
    }
    const std::int64_t total = histogram.total();
    // The share is taken of the histogram's total: 25 of 200 samples gives 12.50%. A total of 0
    // gives 0.00% instead of a division by zero.
    const double percent = total > 0 ? static_cast<double>(bin.count) / static_cast<double>(total) * 100.0 : 0.0;
    return text + QStringLiteral("%1 samples").arg(histogram_count_text(bin.count)) + SEPARATOR +
           QStringLiteral("%1%").arg(percent, 0, 'f', 2);
}

void HistogramLegend::set_readouts(const QHash<QString, QString>& readouts) {
    // Moving the pointer within the same bins produces the same texts, so the rows are not
    // rewritten and measured on every mouse move.
    if (readouts == readouts_) return;
    readouts_ = readouts;
    write_readouts();
}

void HistogramLegend::write_readouts() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& member = rows_[i];
        // These rows keep what rebuild() gave them, such as the unavailable note and the special
        // colour, which the plain label written below would replace.
        if (member.hidden || member.unavailable) continue;
        const std::size_t row = i + 1;
        if (row >= box_->row_count()) break;
        QString text = names_[i];
        // A member without a readout is still rewritten with its bare name, which removes the text
        // of an earlier hover.
        if (const auto found = readouts_.constFind(member.id); found != readouts_.constEnd()) {
            text += SEPARATOR + *found;
        }
        box_->set_row_label(row, text, selected_ == member.id, false, std::nullopt);
    }
    // Measured again so the box also shrinks after a shorter readout.
    box_->update_size();
}

// ---- pointer ------------------------------------------------------------------------

std::optional<HistogramLegend::Hit> HistogramLegend::hit(QPointF at, const QRectF& view_rect) const {
    if (!box_->is_visible() || box_->row_count() == 0) return std::nullopt;
    const QRectF frame = box_->geometry(view_rect);
    QRectF menu_area = box_->sample_rect(0, view_rect);
    // Stretched to the frame's left edge so that the margin beside the menu symbol works as well.
    // It is tested before the members, so it wins where its slack overlaps the first row.
    menu_area.setLeft(std::min(menu_area.left(), frame.left()));
    if (menu_area.adjusted(0, -ROW_SLACK_PX, 0, ROW_SLACK_PX).contains(at)) return Hit{};
    for (std::size_t row = 1; row < box_->row_count() && row <= rows_.size(); ++row) {
        const QRectF swatch = box_->sample_rect(row, view_rect);
        const QRectF label = box_->label_rect(row, view_rect);
        // A row's area reaches the frame's right edge, so a press beyond the end of a short name
        // still counts as that row.
        const QRectF area(QPointF(swatch.left(), label.top() - ROW_SLACK_PX),
                          QPointF(frame.right(), label.bottom() + ROW_SLACK_PX));
        if (!area.contains(at)) continue;
        // The label's left edge divides the row: with a label starting at x = 40, a press at 39
        // hits the swatch and toggles visibility, and one at 40 hits the name and toggles the
        // selection.
        return Hit{at.x() >= label.left() ? Hit::Target::Name : Hit::Target::Swatch, rows_[row - 1].id};
    }
    return std::nullopt;
}

std::optional<QString> HistogramLegend::tooltip(QPointF at, const QRectF& view_rect) const {
    if (!box_->is_visible()) return std::nullopt;
    const auto row = box_->row_at(at, view_rect);
    // The menu row and any row without a matching member have no tooltip.
    if (!row || *row == 0 || *row > rows_.size()) return std::nullopt;
    const Row& member = rows_[*row - 1];
    // Uses the member's full label and not the display name from names_, so the tip identifies the
    // channel whatever name mode is chosen.
    QString tip = member.label + (member.hidden ? QStringLiteral(" \u2014 click to show this distribution")
                                                : QStringLiteral(" \u2014 click to hide this distribution"));
    if (member.unavailable) tip += QStringLiteral("\n") + UNAVAILABLE_TOOLTIP;
    return tip;
}

}  // namespace kelvara::ui
