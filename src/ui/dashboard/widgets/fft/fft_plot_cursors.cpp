/*
 * Keeps the FFT's frequency cursors in step between a model, which holds their positions, mode and
 * snapping, and the draggable lines on the canvas. Placing, dragging and clearing all go to the
 * model, whose change callback runs sync_lines() to add, move or remove lines and then tells the
 * owner through the moved hook. A flag shared by sync_lines() and on_line_moved() stops a line
 * moved by code from being taken for a drag. The tool bar's combo boxes write mode and snap into
 * the model, and show_settings() carries them back.
 */
#include "ui/dashboard/widgets/fft/fft_plot_cursors.h"

#include "ui/dashboard/widgets/common/measurement_cursor_line.h"
#include "ui/dashboard/widgets/spectral/spectral_controls.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvara::ui {

using analysis::CursorId;
using analysis::FrequencyCursorMode;
using analysis::PeakSnap;

// The model's callback ends in sync_lines(), which uses clear_button_, so the model must not
// change before build_bar() has run.
FftCursors::FftCursors(QWidget* host, plot::PlotWidget& plot, Hooks hooks)
    : plot_(plot), hooks_(std::move(hooks)), model_([this](analysis::FrequencyCursorManager&) { sync_lines(); }) {
    bar_ = new QWidget(host);
    build_bar();
}

void FftCursors::build_bar() {
    bar_->setObjectName(QStringLiteral("fft_cursor_bar"));
    bar_->hide();
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(4, 0, 4, 2);
    row->setSpacing(4);
    row->addWidget(new QLabel(QStringLiteral("Cursors:"), bar_));
    mode_combo_ = new QComboBox(bar_);
    mode_combo_->setObjectName(QStringLiteral("fft_cursor_mode_combo"));
    // Each entry carries its enumerator's number as item data, which the handler below casts back.
    spectral::add_entries(mode_combo_, std::array{FrequencyCursorMode::Single, FrequencyCursorMode::Dual});
    row->addWidget(mode_combo_);
    row->addWidget(new QLabel(QStringLiteral("Snap:"), bar_));
    snap_combo_ = new QComboBox(bar_);
    snap_combo_->setObjectName(QStringLiteral("fft_snap_combo"));
    spectral::add_entries(snap_combo_, std::array{PeakSnap::Off, PeakSnap::Peaks});
    row->addWidget(snap_combo_);
    place_button_ = new QToolButton(bar_);
    place_button_->setObjectName(QStringLiteral("fft_place_cursor_btn"));
    place_button_->setText(QStringLiteral("\u2194"));
    place_button_->setCheckable(true);
    place_button_->setAutoRaise(true);
    place_button_->setToolTip(
        QStringLiteral("Place frequency cursors \u2014 click the spectrum to drop one (or "
                       "double-click it); existing cursors can always be dragged"));
    row->addWidget(place_button_);
    clear_button_ = new QToolButton(bar_);
    clear_button_->setObjectName(QStringLiteral("fft_clear_cursors_btn"));
    clear_button_->setText(QStringLiteral("\u2a2f"));
    clear_button_->setAutoRaise(true);
    clear_button_->setToolTip(QStringLiteral("Clear frequency cursors"));
    clear_button_->setEnabled(false);
    row->addWidget(clear_button_);
    row->addStretch(1);

    // Connected only after the boxes are filled: adding the first entry to an empty combo box
    // changes its index, and that would otherwise reach the model and be announced as a user's
    // choice.
    connect(mode_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no current entry; its data would convert to 0 and be taken for an
        // enumerator.
        if (index < 0) return;
        model_.set_mode(static_cast<FrequencyCursorMode>(mode_combo_->itemData(index).toInt()));
        hooks_.settings_chosen();
    });
    connect(snap_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        // The peak list is fetched anew at each use, since it changes with every recompute, and
        // passed along so the model can snap to the current peaks.
        const auto peaks = hooks_.snap_peaks();
        model_.set_snap(static_cast<PeakSnap>(snap_combo_->itemData(index).toInt()), peaks);
        hooks_.settings_chosen();
    });
    // Uses toggled and not clicked, so that unchecking the button from place_next() disarms
    // placing too.
    connect(place_button_, &QToolButton::toggled, this, [this](bool on) {
        armed_ = on;
        update_pointer_shape();
    });
    connect(clear_button_, &QToolButton::clicked, this, [this] { model_.clear(); });
}

void FftCursors::place_next(double frequency) {
    const auto peaks = hooks_.snap_peaks();
    model_.place(frequency, peaks);
    // Once the model has its full set of cursors, placing ends by itself; unchecking also clears
    // armed_ and restores the pointer.
    if (model_.is_complete()) place_button_->setChecked(false);
}

void FftCursors::sync_lines() {
    const auto positions = model_.positions();
    // set_pos() makes a line emit position_changed, which leads to on_line_moved(). Without the
    // flag each correction would return to the model as a new move.
    syncing_lines_ = true;
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (!positions.contains(it->first)) {
            plot_.view_box()->remove_item(it->second);
            // erase() yields the next iterator, so the loop advances by hand only when a line
            // stays.
            it = lines_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [id, pos] : positions) {
        if (auto found = lines_.find(id); found != lines_.end()) {
            if (found->second->pos() != pos) found->second->set_pos(pos);
            continue;
        }
        auto* line = new MeasurementCursorLine(id, pos, plate_fill_, [this] { update_pointer_shape(); },
                                               FREQUENCY_CURSOR_LABEL_POSITION);
        // The connection is made once, when the line is created. The id is copied into the lambda
        // because the loop variable is gone by the time the line is dragged.
        connect(line, &plot::InfiniteLine::position_changed, this, [this, id = id](double p) { on_line_moved(id, p); });
        plot_.view_box()->add_item(line, true);
        lines_.emplace(id, line);
    }
    syncing_lines_ = false;
    clear_button_->setEnabled(!positions.empty());
    update_pointer_shape();
    hooks_.moved();
}

// Passes a drag to the model and puts the line where the model answers. With a drag to 49.7 and an
// answer of 50.0 from a nearby peak, the line jumps to 50.0 under the flag, so the jump is not
// taken for another drag. Without an answer the line is left alone.
void FftCursors::on_line_moved(CursorId id, double pos) {
    if (syncing_lines_) return;
    const auto peaks = hooks_.snap_peaks();
    const auto answer = model_.move(id, pos, peaks);
    if (!answer) return;
    if (auto found = lines_.find(id); found != lines_.end() && found->second->pos() != *answer) {
        syncing_lines_ = true;
        found->second->set_pos(*answer);
        syncing_lines_ = false;
    }
}

bool FftCursors::near_line(QPointF px) const {
    const plot::ViewBox* view = plot_.view_box();
    for (const auto& [id, line] : lines_) {
        // Compares in pixels, so the grab distance stays the same at every zoom level. Only x is
        // used, which makes the 0 for y arbitrary.
        const double x = view->map_to_view(QPointF(line->pos(), 0)).x();
        if (std::fabs(x - px.x()) <= FFT_CURSOR_GRAB_RADIUS_PX) return true;
    }
    return false;
}

// A grabbed line wins over armed placing, so the resize pointer stays during a drag even while the
// place button is checked.
void FftCursors::update_pointer_shape() {
    QWidget* view = plot_.view_box();
    const bool grabbed = std::any_of(lines_.begin(), lines_.end(), [](const auto& l) { return l.second->grabbed(); });
    if (grabbed) {
        view->setCursor(Qt::SizeHorCursor);
    } else if (armed_) {
        view->setCursor(Qt::CrossCursor);
    } else {
        view->unsetCursor();
    }
}

void FftCursors::set_plate_fill(const QColor& fill) {
    // Kept for lines created later, which take it in sync_lines().
    plate_fill_ = fill;
    for (auto& [id, line] : lines_) line->set_plate_fill(fill);
}

void FftCursors::show_settings() {
    spectral::select_data(mode_combo_, static_cast<int>(model_.mode()));
    spectral::select_data(snap_combo_, static_cast<int>(model_.snap()));
}

void FftCursors::add_menu_entries(QMenu& menu) const {
    spectral::add_choice_menu(menu, QStringLiteral("Cursors"), mode_combo_, false);
    spectral::add_choice_menu(menu, QStringLiteral("Snap to peaks"), snap_combo_, false);
}

// Stores the modes as text and not as enumerator numbers. Cursor positions are not part of the
// record.
void FftCursors::save(JsonValue::Object& record) const {
    record.insert_or_assign("cursor_mode", std::string(analysis::value(model_.mode())));
    record.insert_or_assign("peak_snap", std::string(analysis::value(model_.snap())));
}

// Writes straight to the model without settings_chosen(), so loading announces nothing from here;
// show_settings() is what brings the boxes in line.
void FftCursors::load(const JsonValue::Object& record) {
    model_.set_mode(analysis::frequency_cursor_mode_from_value(spectral::text_field(record, "cursor_mode")));
    model_.set_snap(analysis::peak_snap_from_value(spectral::text_field(record, "peak_snap")));
}

}  // namespace kelvara::ui
