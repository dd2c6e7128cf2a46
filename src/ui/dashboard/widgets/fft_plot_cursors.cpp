// The FFT's frequency cursors: the cursor bar the Cursors toolbar borrows,
// placement by click and double click, dragging with optional snapping, and
// the readout at each cursor.
#include "ui/dashboard/widgets/fft_plot.h"

#include "ui/dashboard/widgets/fft_bins.h"
#include "ui/text_convert.h"

#include "ui/dashboard/widgets/measurement_cursor_line.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

using analysis::CursorId;
using analysis::FrequencyCursorMode;
using analysis::PeakSnap;

// Builds the bar once, hidden, with this widget as its Qt parent, and wires its four controls. The
// combos carry their enum values as int item data, so a handler casts the data back and doesn't
// depend on the order of the entries. The combo handlers write to cursors_ and announce the
// change. The place button only arms or disarms click_at, and the clear button only empties
// cursors_. The lines on the plot are not touched here: on_cursors_changed brings them in step
// with the positions.
void FFTPlotWidget::build_cursor_bar() {
    cursor_bar_ = new QWidget(this);
    cursor_bar_->setObjectName(QStringLiteral("fft_cursor_bar"));
    cursor_bar_->hide();
    auto* row = new QHBoxLayout(cursor_bar_);
    row->setContentsMargins(4, 0, 4, 2);
    row->setSpacing(4);
    row->addWidget(new QLabel(QStringLiteral("Cursors:"), cursor_bar_));
    cursor_mode_combo_ = new QComboBox(cursor_bar_);
    cursor_mode_combo_->setObjectName(QStringLiteral("fft_cursor_mode_combo"));
    for (const FrequencyCursorMode m : {FrequencyCursorMode::Single, FrequencyCursorMode::Dual}) {
        cursor_mode_combo_->addItem(qtext(analysis::label(m)), static_cast<int>(m));
        cursor_mode_combo_->setItemData(cursor_mode_combo_->count() - 1, qtext(analysis::tooltip(m)), Qt::ToolTipRole);
    }
    row->addWidget(cursor_mode_combo_);
    row->addWidget(new QLabel(QStringLiteral("Snap:"), cursor_bar_));
    snap_combo_ = new QComboBox(cursor_bar_);
    snap_combo_->setObjectName(QStringLiteral("fft_snap_combo"));
    for (const PeakSnap s : {PeakSnap::Off, PeakSnap::Peaks}) {
        snap_combo_->addItem(qtext(analysis::label(s)), static_cast<int>(s));
        snap_combo_->setItemData(snap_combo_->count() - 1, qtext(analysis::tooltip(s)), Qt::ToolTipRole);
    }
    row->addWidget(snap_combo_);
    place_button_ = new QToolButton(cursor_bar_);
    place_button_->setObjectName(QStringLiteral("fft_place_cursor_btn"));
    place_button_->setText(QStringLiteral("\u2194"));
    place_button_->setCheckable(true);
    place_button_->setAutoRaise(true);
    place_button_->setToolTip(QStringLiteral("Place frequency cursors \u2014 click the spectrum to drop one (or "
                                             "double-click it); existing cursors can always be dragged"));
    row->addWidget(place_button_);
    clear_button_ = new QToolButton(cursor_bar_);
    clear_button_->setObjectName(QStringLiteral("fft_clear_cursors_btn"));
    clear_button_->setText(QStringLiteral("\u2a2f"));
    clear_button_->setAutoRaise(true);
    clear_button_->setToolTip(QStringLiteral("Clear frequency cursors"));
    // There is nothing to clear yet. on_cursors_changed enables the button while at least one
    // position exists and disables it again after the last one goes.
    clear_button_->setEnabled(false);
    row->addWidget(clear_button_);
    row->addStretch(1);

    connect(cursor_mode_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports index -1 when the combo has no current entry. Without this return, the
        // missing item data would convert to 0 and be taken for a mode.
        if (index < 0) return;
        cursors_->set_mode(static_cast<FrequencyCursorMode>(cursor_mode_combo_->itemData(index).toInt()));
        announce();
    });
    connect(snap_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        // The peak list is gathered at the moment of use, because a recompute replaces the spectra
        // it is read from.
        const auto peaks = snap_peaks();
        cursors_->set_snap(static_cast<PeakSnap>(snap_combo_->itemData(index).toInt()), peaks);
        announce();
    });
    // toggled also fires when place_next_cursor unchecks the button in code, so placement_armed_
    // and the pointer shape follow the button whether the user or the code changed it.
    connect(place_button_, &QToolButton::toggled, this, [this](bool on) {
        placement_armed_ = on;
        update_pointer_shape();
    });
    connect(clear_button_, &QToolButton::clicked, this, [this] { cursors_->clear(); });
}

// Shared by the armed single click and the unarmed double click. The cursors decide which one the
// frequency goes to and may use the peaks for snapping. Once the set is complete the button is
// unchecked, which disarms placement through its toggled handler. If the button was already
// unchecked, as after a double click, setChecked emits nothing.
void FFTPlotWidget::place_next_cursor(double frequency) {
    const auto peaks = snap_peaks();
    cursors_->place(frequency, peaks);
    if (cursors_->is_complete()) place_button_->setChecked(false);
}

// Makes the lines on the plot match the cursor positions in two passes: lines whose id has gone
// are removed, then the remaining ids are moved or given a new line. The signal goes out last, so
// listeners find the lines, the clear button and the frequency row already up to date.
void FFTPlotWidget::on_cursors_changed() {
    if (!plot_) return;
    const auto positions = cursors_->positions();
    const QColor plate = theme_color(theme_.legend_bg).value_or(QColor(Qt::black));
    // set_pos below can emit position_changed, which leads to on_line_moved. The flag makes that
    // handler return at once, so a position that came from cursors_ isn't sent back as if the user
    // had dragged the line.
    syncing_lines_ = true;
    for (auto it = cursor_lines_.begin(); it != cursor_lines_.end();) {
        if (!positions.contains(it->first)) {
            plot_->view_box()->remove_item(it->second);
            // erase returns the next valid iterator, which is why the loop header has no
            // increment. The line leaves the view before its map entry goes, since the entry holds
            // the pointer that remove_item needs.
            it = cursor_lines_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [id, pos] : positions) {
        if (auto found = cursor_lines_.find(id); found != cursor_lines_.end()) {
            if (found->second->pos() != pos) found->second->set_pos(pos);
            continue;
        }
        auto* line = new MeasurementCursorLine(id, pos, plate, [this] { update_pointer_shape(); });
        connect(line, &plot::InfiniteLine::position_changed, this,
                [this, id = id](double p) { on_line_moved(id, p); });
        plot_->view_box()->add_item(line, true);
        cursor_lines_.emplace(id, line);
    }
    syncing_lines_ = false;
    clear_button_->setEnabled(!positions.empty());
    update_frequency_row();
    update_pointer_shape();
    emit frequency_cursors_changed();
}

// Handles a drag. The dragged position is offered to cursors_, whose answer may differ because of
// snapping, and the line then follows the answer. If the line is dragged to 103 and the answer is
// 100, the line is put back at 100. No answer leaves the line where it is.
void FFTPlotWidget::on_line_moved(CursorId id, double pos) {
    if (syncing_lines_) return;
    const auto peaks = snap_peaks();
    const auto answer = cursors_->move(id, pos, peaks);
    if (!answer) return;
    if (auto found = cursor_lines_.find(id); found != cursor_lines_.end() && found->second->pos() != *answer) {
        // The correction is itself a move, so it is guarded the same way. Otherwise it would call
        // this method again.
        syncing_lines_ = true;
        found->second->set_pos(*answer);
        syncing_lines_ = false;
    }
}

// The distance is measured in pixels after mapping, so the grab zone is equally wide at any zoom.
// Only x matters for a vertical line, so the mapped point can use 0 for y. A distance of exactly
// the radius still counts.
bool FFTPlotWidget::near_cursor_line(QPointF px) const {
    const plot::ViewBox* view = plot_->view_box();
    for (const auto& [id, line] : cursor_lines_) {
        const double x = view->map_to_view(QPointF(line->pos(), 0)).x();
        if (std::fabs(x - px.x()) <= FFT_CURSOR_GRAB_RADIUS_PX) return true;
    }
    return false;
}

// A grabbed line takes precedence over armed placement, so dragging an existing cursor while armed
// shows the resize pointer and not the cross. With neither, unsetCursor lets the view inherit its
// pointer again.
void FFTPlotWidget::update_pointer_shape() {
    QWidget* view = plot_->view_box();
    const bool grabbed =
        std::any_of(cursor_lines_.begin(), cursor_lines_.end(), [](const auto& l) { return l.second->grabbed(); });
    if (grabbed) {
        view->setCursor(Qt::SizeHorCursor);
    } else if (placement_armed_) {
        view->setCursor(Qt::CrossCursor);
    } else {
        view->unsetCursor();
    }
}

// A click has one effect, tried in this order: select the peak under the pointer, place a cursor
// if armed, or highlight the nearest curve. Because the peak comes first, an armed click on a
// marker moves a cursor through select_peak and leaves the button checked.
void FFTPlotWidget::click_at(QPointF px) {
    if (const auto peak = peak_at(px)) {
        select_peak(peak, true);
        return;
    }
    const double frequency = plot_->view_box()->map_from_view(px).x();
    if (placement_armed_) {
        place_next_cursor(frequency);
        return;
    }
    highlight_nearest(px);
}

void FFTPlotWidget::double_click_at(QPointF px) {
    // While armed, click_at already does the placing, so acting here too could place a second
    // cursor. On a peak or close to a line, the gesture belongs to that item.
    if (placement_armed_ || peak_at(px) || near_cursor_line(px)) return;
    place_next_cursor(plot_->view_box()->map_from_view(px).x());
}

// Values are read at one bin, without interpolation, while the reported frequency stays that of
// the cursor. If nearest_bin returns 1 for a cursor at 13 Hz, the reading is values[1] with
// frequency 13.
std::map<std::string, FFTPlotWidget::CursorReading> FFTPlotWidget::cursor_values() const {
    std::map<std::string, CursorReading> out;
    for (const auto& [id, frequency] : cursors_->positions()) {
        CursorReading reading;
        reading.frequency = frequency;
        for (const std::string& cid : shown_ids()) {
            const analysis::Spectrum& s = *displayed(cid);
            // A channel without a usable spectrum is left out of the reading, so callers see a
            // missing id and not a zero. It also keeps the bin lookup below from indexing an empty
            // result.
            if (!s.ok()) continue;
            const std::vector<double> values = displayed_values(s);
            reading.values.emplace(cid, values[nearest_bin(s.frequencies(), frequency)]);
        }
        out.emplace(std::string(analysis::value(id)), std::move(reading));
    }
    return out;
}

}  // namespace kelvara::ui
