/*
 * Edits the style of each statistics overlay in a grid with one row per kind. The constructor
 * fills the rows from seed_, the configuration it was given; styles() builds a new map from the
 * rows and leaves seed_ as it was. Colour is held differently from the other settings: it lives in
 * a row's color_name and the button only displays it, so pick_color() and reset_color() change the
 * name and then call show_color(). The button handlers carry a kind, not a row, and look the row
 * up when clicked.
 */
#include "ui/dialogs/configure/statistics_overlay_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/editor_lines.h"

namespace kelvara::ui {

using analysis::OverlayKind;

namespace {

const QString BAND_LINE_TIP = QStringLiteral("Line style of the band's ±bound lines");
const QString OPACITY_TIP = QStringLiteral("Lower values keep the overlay behind the data it measures");
// Begins with a full stop because it is appended to OPACITY_TIP.
const QString BAND_OPACITY_TIP = QStringLiteral(
    ". A band is a wash of colour under the curve — keep it low enough that the signal stays the dominant mark");
const QString FILL_TIP = QStringLiteral("How the band's interior is filled");
const QString BORDER_TIP =
    QStringLiteral("Outline the band's ± bounds. Off by default — the fill alone keeps the curve inside it dominant");
const QString COLOR_TIP = QStringLiteral(
    "Overlay colour. “Follow signal” keeps it on the curve's own colour, which is what ties the line to the "
    "signal it measures.");
const QString RESET_TIP = QStringLiteral("Follow the signal's colour again");

// The item texts are the stored values themselves, and styles() reads them back with
// currentText(), so rewording or translating an item would change the result. For an unknown value
// findText() gives -1, which max() turns into the first choice.
template <std::size_t N>
QComboBox* choice_list(const std::array<std::string_view, N>& choices, const std::string& current) {
    auto* box = new QComboBox;
    // A string_view need not end in a null character, so the length is passed along with the data.
    for (std::string_view c : choices) box->addItem(QString::fromUtf8(c.data(), static_cast<int>(c.size())));
    const int found = box->findText(QString::fromStdString(current));
    box->setCurrentIndex(std::max(found, 0));
    return box;
}

QLabel* bold(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

StatisticsOverlayDialog::StatisticsOverlayDialog(const analysis::SignalOverlayConfig& config, const QStringList& labels,
                                                 QWidget* parent)
    : QDialog(parent), seed_(config) {
    setObjectName(QStringLiteral("statistics_overlay_dialog"));
    setWindowTitle(QStringLiteral("Statistics overlays"));
    setModal(true);
    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);

    if (!labels.isEmpty()) {
        // A single label is shown by name, escaped because the heading is rich text and a name
        // such as "a<b" could be read as markup. Three labels read "3 signals".
        const QString names =
            labels.size() == 1 ? labels.front().toHtmlEscaped() : QStringLiteral("%1 signals").arg(labels.size());
        heading_ = new QLabel(QStringLiteral("Overlays for <b>%1</b>").arg(names));
        heading_->setTextFormat(Qt::RichText);
        heading_->setToolTip(QStringLiteral(
            "These settings describe the measurement lines drawn over the signal, not the signal itself"));
        column->addWidget(heading_);
    }

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 4, 0, 4);
    const QStringList titles{QStringLiteral("Overlay"), QStringLiteral("Show"),      QStringLiteral("Line"),
                             QStringLiteral("Width"),   QStringLiteral("Opacity %"), QStringLiteral("Fill"),
                             QStringLiteral("Border"),  QStringLiteral("Colour")};
    for (int c = 0; c < titles.size(); ++c) grid->addWidget(bold(titles[c]), 0, c);

    rows_.reserve(analysis::ALL_OVERLAY_KINDS.size());
    // Grid row 0 holds the column titles.
    int r = 1;
    for (OverlayKind kind : analysis::ALL_OVERLAY_KINDS) {
        const analysis::OverlayStyle style = seed_.style(kind);
        const bool band = analysis::kind_is_band(kind);
        const QString tip = QString::fromUtf8(analysis::kind_tooltip(kind).data(),
                                              static_cast<int>(analysis::kind_tooltip(kind).size()));
        Row row;
        row.kind = kind;
        auto* name = new QLabel(
            QString::fromUtf8(analysis::kind_label(kind).data(), static_cast<int>(analysis::kind_label(kind).size())));
        name->setToolTip(tip);
        row.show = new QCheckBox;
        row.show->setChecked(style.visible);
        row.show->setToolTip(tip);
        row.line = choice_list(analysis::OVERLAY_LINE_STYLES, style.line_style);
        if (band) row.line->setToolTip(BAND_LINE_TIP);
        row.width = new QSpinBox;
        // The spin box bounds what it is given: a stored width of 14 is shown as 10, and styles()
        // reads 10 from it.
        row.width->setRange(1, 10);
        row.width->setValue(style.width);
        row.opacity = new QSpinBox;
        row.opacity->setRange(0, 100);
        row.opacity->setValue(style.opacity);
        row.opacity->setToolTip(band ? OPACITY_TIP + BAND_OPACITY_TIP : OPACITY_TIP);
        row.fill = choice_list(analysis::OVERLAY_FILL_STYLES, style.fill_style);
        // Fill and border can be edited only for bands. For other kinds the disabled controls
        // still hold the seed's values, and styles() reads them all the same.
        row.fill->setEnabled(band);
        row.fill->setToolTip(FILL_TIP);
        row.border = new QCheckBox;
        row.border->setChecked(style.border_visible);
        row.border->setEnabled(band);
        row.border->setToolTip(BORDER_TIP);
        row.color = new QPushButton;
        row.color->setToolTip(COLOR_TIP);
        row.reset = new QPushButton(QStringLiteral("↺"));
        row.reset->setFixedWidth(28);
        row.reset->setToolTip(RESET_TIP);
        // An empty name means that the overlay follows the signal's colour.
        row.color_name = QString::fromStdString(style.color);

        auto* color_cell = new QHBoxLayout;
        color_cell->setContentsMargins(0, 0, 0, 0);
        color_cell->addWidget(row.color);
        color_cell->addWidget(row.reset);
        grid->addWidget(name, r, 0);
        grid->addWidget(row.show, r, 1);
        grid->addWidget(row.line, r, 2);
        grid->addWidget(row.width, r, 3);
        grid->addWidget(row.opacity, r, 4);
        grid->addWidget(row.fill, r, 5);
        grid->addWidget(row.border, r, 6);
        grid->addLayout(color_cell, r, 7);
        ++r;
        rows_.push_back(row);
    }
    // Runs once all rows are in rows_. The lambdas copy the kind, so they do not depend on where a
    // Row sits in memory.
    for (Row& row : rows_) {
        show_color(row);
        const OverlayKind kind = row.kind;
        connect(row.color, &QPushButton::clicked, this, [this, kind] { pick_color(kind); });
        connect(row.reset, &QPushButton::clicked, this, [this, kind] { reset_color(kind); });
    }
    column->addLayout(grid);
    add_ok_cancel(this, column);
}

// The kind must have a row, since the search result is dereferenced directly; the constructor
// makes one for each entry of ALL_OVERLAY_KINDS.
StatisticsOverlayDialog::Row& StatisticsOverlayDialog::row_of(OverlayKind kind) {
    return *std::find_if(rows_.begin(), rows_.end(), [kind](const Row& r) { return r.kind == kind; });
}

const StatisticsOverlayDialog::Row& StatisticsOverlayDialog::row(OverlayKind kind) const {
    return *std::find_if(rows_.begin(), rows_.end(), [kind](const Row& r) { return r.kind == kind; });
}

void StatisticsOverlayDialog::show_color(Row& row) {
    if (row.color_name.isEmpty()) {
        row.color->setText(FOLLOW_SIGNAL);
        // Clearing the text alone would not do: after a reset the button would keep the background
        // of the last picked colour.
        row.color->setStyleSheet(QString());
    } else {
        row.color->setText(row.color_name);
        row.color->setStyleSheet(QStringLiteral("background-color: %1;").arg(row.color_name));
    }
}

void StatisticsOverlayDialog::pick_color(OverlayKind kind) {
    Row& row = row_of(kind);
    // START_COLOR only gives the picker a place to begin. If the picker is cancelled, color_name
    // stays empty and the overlay goes on following the signal.
    const QColor start(row.color_name.isEmpty() ? START_COLOR : row.color_name);
    const QColor chosen = modal_hooks().pick_color(start, this, QStringLiteral("Overlay colour"));
    if (!chosen.isValid()) return;
    // Stored as "#rrggbb" without alpha; opacity has its own spin box.
    row.color_name = chosen.name(QColor::HexRgb);
    show_color(row);
}

void StatisticsOverlayDialog::reset_color(OverlayKind kind) {
    Row& row = row_of(kind);
    row.color_name.clear();
    show_color(row);
}

std::map<OverlayKind, analysis::OverlayStyle> StatisticsOverlayDialog::styles() const {
    std::map<OverlayKind, analysis::OverlayStyle> out;
    for (const Row& row : rows_) {
        // Starting from the seed's style carries over any field that has no control in the grid.
        analysis::OverlayStyle style = seed_.style(row.kind);
        style.visible = row.show->isChecked();
        style.line_style = row.line->currentText().toStdString();
        style.width = row.width->value();
        style.opacity = row.opacity->value();
        style.fill_style = row.fill->currentText().toStdString();
        style.border_visible = row.border->isChecked();
        style.color = row.color_name.toStdString();
        // normalized() comes last, so that it works on the edited values and not on the seed's.
        out.emplace(row.kind, style.normalized());
    }
    return out;
}

}  // namespace kelvara::ui
