// The spectrogram's frame selection: anchored to the time the user picked,
// re-resolved at every redraw, published to the analysis context with the
// frame's spectrum as payload, shaded on the picture, and revealed on the
// source plot when Link is on.
#include "ui/dashboard/widgets/spectrogram_plot.h"

#include "shared/log.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace kelvara::ui {

namespace {

constexpr double BAND_Z = 60;

// The length is passed to fromLatin1 explicitly, so SELECTION_COLOR needs no terminating null. The
// opaque default serves the band's border and the label text; only the fill asks for a lower
// alpha.
QColor band_color(int alpha = 255) {
    QColor c(QString::fromLatin1(SELECTION_COLOR.data(), static_cast<int>(SELECTION_COLOR.size())));
    c.setAlpha(alpha);
    return c;
}

}  // namespace

void SpectrogramPlotWidget::build_cursor_tools() {
    cursor_tools_ = new QWidget(this);
    cursor_tools_->setObjectName(QStringLiteral("spectrogram_cursor_tools"));
    cursor_tools_->hide();
    auto* row = new QHBoxLayout(cursor_tools_);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    link_check_ = new QCheckBox(QStringLiteral("Link"), cursor_tools_);
    link_check_->setObjectName(QStringLiteral("spectrogram_link_check"));
    link_check_->setToolTip(QStringLiteral(
        "Follow the selected frame on the source plot \u2014 clicking a frame here brings that frame's time range "
        "into view there"));
    // A click takes the same path as a programmatic change. The checkbox has already flipped by
    // then, so the setChecked in set_link_source finds nothing to alter.
    connect(link_check_, &QCheckBox::toggled, this, [this](bool on) { set_link_source(on); });
    row->addWidget(link_check_);
    row->addStretch(1);
}

// Needs link_check_, so build_cursor_tools must have run. Switching on reveals the frame already
// selected without waiting for the next click; switching off leaves the source plot's range as it
// is.
void SpectrogramPlotWidget::set_link_source(bool on) {
    if (on == link_) return;
    link_ = on;
    {
        // Without the blocker, a programmatic change would emit toggled and enter this method a
        // second time.
        const QSignalBlocker block(link_check_);
        link_check_->setChecked(on);
    }
    announce();
    if (on) sync_source_range();
}

std::optional<std::pair<double, double>> SpectrogramPlotWidget::selected_frame_window() const {
    if (!selected_frame_ || !spectrogram_->ok()) return std::nullopt;
    return spectrogram_->frame_window(*selected_frame_);
}

// An empty return means no frame was found at that time; the earlier selection is left standing,
// unlike select_frame with an empty argument, which clears it.
std::optional<std::int64_t> SpectrogramPlotWidget::select_frame_at(double time) {
    if (!spectrogram_->ok()) return std::nullopt;
    const auto frame = spectrogram_->frame_at(time);
    if (!frame) return std::nullopt;
    return select_frame(static_cast<std::int64_t>(*frame));
}

// An index outside the result is ignored and the selection already held is returned. With 200
// frames, 0 to 199 are accepted, while 200 or -1 changes nothing.
std::optional<std::int64_t> SpectrogramPlotWidget::select_frame(std::optional<std::int64_t> frame) {
    if (!frame) {
        clear_frame_selection();
        return std::nullopt;
    }
    if (!spectrogram_->ok() || *frame < 0 || *frame >= spectrogram_->frame_count()) return selected_frame_;
    selected_frame_ = frame;
    // The frame's own time is kept beside its index because an index has meaning only within one
    // result. After a recompute with other frame spacing, refresh_selection finds the new index
    // from this time.
    selected_time_ = spectrogram_->times()[static_cast<std::size_t>(*frame)];
    carry_ = false;
    publish_selection(true);
    if (link_) sync_source_range();
    update_highlight();
    return selected_frame_;
}

// The local fields are emptied before the context is told, so code that runs during the clear
// already finds no selection here.
void SpectrogramPlotWidget::clear_frame_selection() {
    selected_frame_.reset();
    selected_time_.reset();
    carry_ = false;
    published_.reset();
    published_spectrogram_.reset();
    context_->clear(token_);
    update_highlight();
    emit frame_selection_changed();
}

// Carries the selection over to the result now held. A failed result drops it unless carry_ is
// set, in which case it waits untouched for a later one; the first good result ends that waiting.
void SpectrogramPlotWidget::refresh_selection() {
    if (!selected_time_) return;
    if (!spectrogram_->ok() && carry_) return;
    if (spectrogram_->ok()) {
        carry_ = false;
    } else {
        clear_frame_selection();
        return;
    }
    const auto frame = spectrogram_->frame_at(*selected_time_);
    if (!frame) return;
    selected_frame_ = static_cast<std::int64_t>(*frame);
    // Not forced, so a redraw that lands on the same result and frame publishes nothing new.
    publish_selection(false);
}

void SpectrogramPlotWidget::publish_selection(bool force) {
    if (!selected_frame_ || drawn_.empty() || !spectrogram_->ok()) return;
    const auto window = spectrogram_->frame_window(*selected_frame_);
    if (!window) return;
    const auto& current = context_->selection();
    const bool ours = current && current->source_instrument == token_;
    // Skipping needs all three to agree: the context still holds this widget's selection, the
    // result is the same object, and the frame is the same. The result is compared by address, so
    // a recompute that yields a new object is published again even at an unchanged index.
    if (!force && ours && published_ && published_->first == spectrogram_.get() &&
        published_->second == *selected_frame_) {
        return;
    }
    published_ = std::pair{spectrogram_.get(), *selected_frame_};
    published_spectrogram_ = spectrogram_;
    analysis::AnalysisSelection selection;
    selection.signal_id = drawn_;
    selection.source_instrument = token_;
    const QString title = title_.isEmpty() ? QStringLiteral("Spectrogram") : title_;
    // People count frames from one, while selection.index stays zero-based: index 0 of 200 frames
    // reads "frame 1 of 200".
    selection.label = QStringLiteral("%1 \u00b7 frame %2 of %3")
                          .arg(title)
                          .arg(*selected_frame_ + 1)
                          .arg(spectrogram_->frame_count())
                          .toStdString();
    selection.time_range = window;
    selection.time = spectrogram_->times()[static_cast<std::size_t>(*selected_frame_)];
    selection.time_origin = binding_->scope().time_origin();
    selection.index = *selected_frame_;
    selection.payload = analysis::frame_spectrum(spectrogram_, *selected_frame_);
    context_->select(std::move(selection));
}

// When the context's selection is gone or belongs to another instrument, only local state is
// dropped. Calling clear_frame_selection here would also send a clear back to the context that is
// just reporting a change.
void SpectrogramPlotWidget::on_context_changed() {
    if (destroying_) return;
    const auto& current = context_->selection();
    if (!current || current->source_instrument != token_) {
        selected_frame_.reset();
        selected_time_.reset();
        carry_ = false;
        published_.reset();
        published_spectrogram_.reset();
    }
    update_highlight();
    emit frame_selection_changed();
}

QString SpectrogramPlotWidget::selection_text() const { return selection_label_->text(); }

// Brings the band and the label in line with the current state and can be called repeatedly. The
// band is built on first need, moved while it exists, and removed when there is no frame window or
// no picture.
void SpectrogramPlotWidget::update_highlight() {
    if (destroying_) return;
    const auto window = selected_frame_window();
    if (window && picture_shown_) {
        if (!band_) {
            band_ = new plot::RegionItem(plot::Orientation::Vertical, window->first, window->second);
            band_->set_movable(false);
            band_->set_brush(band_color(SELECTION_FILL_ALPHA));
            QPen pen(band_color(), SELECTION_BORDER_WIDTH);
            // A cosmetic pen keeps its width in pixels at any zoom; otherwise the border would
            // scale with the plot's axes.
            pen.setCosmetic(true);
            band_->set_bound_pen(pen);
            band_->set_z(BAND_Z);
            plot_->add_item(band_, true);
        }
        band_->set_region(window->first, window->second);
    } else if (band_) {
        plot_->remove_item(band_);
        // Resetting the pointer makes the next selection build a new band instead of moving the
        // removed one.
        band_ = nullptr;
    }
    // The label does not depend on picture_shown_, so it can name the frame while no band is
    // drawn.
    if (selected_frame_ && spectrogram_->ok()) {
        selection_label_->setText(
            QStringLiteral("Frame %1/%2").arg(*selected_frame_ + 1).arg(spectrogram_->frame_count()));
        selection_label_->setStyleSheet(QStringLiteral("color: %1;").arg(band_color().name()));
        selection_label_->show();
        selection_clear_->show();
    } else {
        selection_label_->clear();
        selection_label_->hide();
        selection_clear_->hide();
    }
}

void SpectrogramPlotWidget::sync_source_range() {
    const auto window = selected_frame_window();
    if (!window || binding_->source_id().isEmpty()) return;
    const ScopeBinding::Entry* entry = binding_->chosen_entry();
    // A missing entry, a null widget and a source that is not an analog plot all end as a null
    // pointer here, and nothing is revealed.
    auto* plot = entry ? dynamic_cast<AnalogPlotWidget*>(entry->widget.data()) : nullptr;
    if (!plot) return;
    // Revealing is a side effect of selecting, so a failure is logged at debug level and the
    // selection stands.
    try {
        plot->reveal_range(window->first, window->second);
    } catch (const std::exception& e) {
        log::get_logger("ui.dashboard.spectrogram").debug("source plot could not reveal the range: {}", e.what());
    }
}

}  // namespace kelvara::ui
