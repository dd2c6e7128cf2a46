/*
 * Holds one selected frame as a time, time_, and an index, frame_, that is worked out again from
 * that time for each new result. Selecting stores both, publishes the frame to the analysis
 * context and shows it. The context's notification then comes back through on_context_changed(),
 * which also notices when someone else's selection has taken over. add_readout() has to run before
 * anything that calls show() or text(), because the label and the clear button are used there
 * unchecked, whereas the Link switch may be absent.
 */
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot_selection.h"

#include "shared/program/log.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/scope_binding.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUuid>

namespace kelvara::ui {

namespace {

constexpr double BAND_Z = 60;

QColor band_color(int alpha = 255) {
    QColor c(QString::fromLatin1(SELECTION_COLOR.data(), static_cast<int>(SELECTION_COLOR.size())));
    c.setAlpha(alpha);
    return c;
}

}  // namespace

// The context, binding and plot are kept by reference and must outlive this object. picture_ holds
// references as well, so each use reads the owner's current result, variable and visibility
// without being told of a change. The random part of the token lets several spectrograms on one
// context tell their selections apart.
SpectrogramFrameSelection::SpectrogramFrameSelection(analysis::AnalysisContext& context, const ScopeBinding& binding,
                                                     plot::PlotWidget& plot, Picture picture, Hooks hooks)
    : context_(context),
      binding_(binding),
      plot_(plot),
      picture_(picture),
      hooks_(std::move(hooks)),
      token_("spectrogram-" + QUuid::createUuid().toString(QUuid::Id128).toStdString()) {
    context_.add_listener(this, &token_, [this](analysis::AnalysisContext&) { on_context_changed(); });
}

// The listener goes first, so that a notification set off by clearing the context cannot reach
// on_context_changed() while this object is being destroyed.
SpectrogramFrameSelection::~SpectrogramFrameSelection() {
    context_.remove_listener(this, &token_);
    context_.clear(token_);
}

QWidget* SpectrogramFrameSelection::make_tools(QWidget* parent) {
    auto* tools = new QWidget(parent);
    tools->setObjectName(QStringLiteral("spectrogram_cursor_tools"));
    tools->hide();
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    link_check_ = new QCheckBox(QStringLiteral("Link"), tools);
    link_check_->setObjectName(QStringLiteral("spectrogram_link_check"));
    link_check_->setToolTip(QStringLiteral(
        "Follow the selected frame on the source plot \u2014 clicking a frame here brings that frame's time range "
        "into view there"));
    connect(link_check_, &QCheckBox::toggled, this, [this](bool on) { set_link(on); });
    row->addWidget(link_check_);
    row->addStretch(1);
    return tools;
}

void SpectrogramFrameSelection::add_readout(QHBoxLayout* row, QWidget* parent) {
    label_ = new QLabel(parent);
    label_->setObjectName(QStringLiteral("spectrogram_selection_label"));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setToolTip(QStringLiteral(
        "The selected analysis frame \u2014 the stretch of signal whose spectrum an FFT instrument on this signal "
        "can show, and which time plots of it highlight"));
    label_->hide();
    row->addWidget(label_);
    clear_button_ = new QToolButton(parent);
    clear_button_->setObjectName(QStringLiteral("spectrogram_selection_clear"));
    clear_button_->setText(QStringLiteral("\u2a2f"));
    clear_button_->setAutoRaise(true);
    clear_button_->setToolTip(
        QStringLiteral("Clear the selection \u2014 every instrument following it returns to its own view"));
    // The hidden button keeps its space, so the readout row does not shift when a selection comes
    // or goes.
    QSizePolicy keep = clear_button_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    clear_button_->setSizePolicy(keep);
    clear_button_->hide();
    connect(clear_button_, &QToolButton::clicked, this, [this] { clear(); });
    row->addWidget(clear_button_);
}

void SpectrogramFrameSelection::set_link(bool on) {
    if (on == link_) return;
    link_ = on;
    show_link();
    hooks_.announce();
    // Switching Link on with a frame already selected brings that frame into view at once, without
    // waiting for the next click.
    if (on) reveal_on_source();
}

void SpectrogramFrameSelection::show_link() {
    if (!link_check_) return;
    // Blocked so that showing a restored setting does not come back through set_link() and get
    // announced.
    const QSignalBlocker block(link_check_);
    link_check_->setChecked(link_);
}

std::optional<std::pair<double, double>> SpectrogramFrameSelection::window() const {
    const analysis::SpectrogramPtr& s = picture_.spectrogram;
    if (!frame_ || !s->ok()) return std::nullopt;
    return s->frame_window(*frame_);
}

std::optional<std::int64_t> SpectrogramFrameSelection::select_at(double time) {
    const analysis::SpectrogramPtr& s = picture_.spectrogram;
    if (!s->ok()) return std::nullopt;
    const auto frame = s->frame_at(time);
    if (!frame) return std::nullopt;
    return select(static_cast<std::int64_t>(*frame));
}

// An index outside the result changes nothing and returns the frame selected before: with 10
// frames, 0 to 9 are accepted and 10 is not. hooks_.changed is not called here but left to
// on_context_changed().
std::optional<std::int64_t> SpectrogramFrameSelection::select(std::optional<std::int64_t> frame) {
    if (!frame) {
        clear();
        return std::nullopt;
    }
    const analysis::SpectrogramPtr& s = picture_.spectrogram;
    if (!s->ok() || *frame < 0 || *frame >= s->frame_count()) return frame_;
    frame_ = frame;
    // The anchor is the frame's own time, not the exact point clicked: a click at 3.1 that falls
    // in the frame at 3.0 stores 3.0. Frame and time are set before publishing because the
    // context's listener reads them.
    time_ = s->times()[static_cast<std::size_t>(*frame)];
    carry_ = false;
    publish(true);
    if (link_) reveal_on_source();
    show();
    return frame_;
}

// Drops the local state only. on_context_changed() relies on that: when another publisher has
// taken over, the context's selection is not ours to clear.
void SpectrogramFrameSelection::forget() {
    frame_.reset();
    time_.reset();
    carry_ = false;
    published_.reset();
    published_spectrogram_.reset();
}

void SpectrogramFrameSelection::clear() {
    forget();
    context_.clear(token_);
    show();
    hooks_.changed();
}

// Marks the picked time to survive failed results until the new variable has a usable one. With
// nothing picked there is no time to keep, and whatever is left is cleared.
void SpectrogramFrameSelection::carry_over() {
    if (time_) {
        carry_ = true;
    } else {
        clear();
    }
}

// A failed result ends the selection unless carry_over() asked to wait for the next one. A usable
// result ends the waiting and gives the frame anew: time 2.0 is frame 20 at a step of 0.1 from
// zero, but frame 4 at a step of 0.5. time_ is left as it is, so repeated changes of resolution do
// not make the selection drift.
void SpectrogramFrameSelection::refresh() {
    if (!time_) return;
    const analysis::SpectrogramPtr& s = picture_.spectrogram;
    if (!s->ok() && carry_) return;
    if (s->ok()) {
        carry_ = false;
    } else {
        clear();
        return;
    }
    const auto frame = s->frame_at(*time_);
    if (!frame) return;
    frame_ = static_cast<std::int64_t>(*frame);
    publish(false);
}

void SpectrogramFrameSelection::set_title(const QString& title) {
    title_ = title;
    // Forced, because the check in publish() compares only result and frame and would miss a new
    // title.
    if (frame_) publish(true);
}

void SpectrogramFrameSelection::publish(bool force) {
    const analysis::SpectrogramPtr& s = picture_.spectrogram;
    if (!frame_ || picture_.variable.empty() || !s->ok()) return;
    const auto window = s->frame_window(*frame_);
    if (!window) return;
    const auto& current = context_.selection();
    const bool ours = current && current->source_instrument == token_;
    // refresh() comes here on every render, so an unchanged frame of the same result is not
    // published again while the context still holds our selection. Results are compared by
    // address, which is why the published one is kept alive: a new result could otherwise be given
    // a freed address and pass for the old one.
    if (!force && ours && published_ && published_->first == s.get() && published_->second == *frame_) return;
    published_ = std::pair{s.get(), *frame_};
    published_spectrogram_ = s;
    analysis::AnalysisSelection selection;
    selection.signal_id = picture_.variable;
    selection.source_instrument = token_;
    const QString title = title_.isEmpty() ? QStringLiteral("Spectrogram") : title_;
    // The label counts from 1 and the index from 0: index 0 of 120 frames is labelled "frame 1 of
    // 120".
    selection.label =
        QStringLiteral("%1 \u00b7 frame %2 of %3").arg(title).arg(*frame_ + 1).arg(s->frame_count()).toStdString();
    selection.time_range = window;
    selection.time = s->times()[static_cast<std::size_t>(*frame_)];
    selection.time_origin = binding_.scope().time_origin();
    selection.index = *frame_;
    selection.payload = analysis::frame_spectrum(s, *frame_);
    context_.select(std::move(selection));
}

void SpectrogramFrameSelection::on_context_changed() {
    const auto& current = context_.selection();
    if (!current || current->source_instrument != token_) forget();
    show();
    hooks_.changed();
}

QString SpectrogramFrameSelection::text() const { return label_->text(); }

// The band needs a picture on screen, while the label needs only a selected frame and a usable
// result. The band is created on first need, moved afterwards, and removed when it no longer
// applies. band_ is null exactly while the plot has no band. The cosmetic pen keeps the border the
// same width at any zoom.
void SpectrogramFrameSelection::show() {
    const auto band = window();
    if (band && picture_.shown) {
        if (!band_) {
            band_ = new plot::RegionItem(plot::Orientation::Vertical, band->first, band->second);
            band_->set_movable(false);
            band_->set_brush(band_color(SELECTION_FILL_ALPHA));
            QPen pen(band_color(), SELECTION_BORDER_WIDTH);
            pen.setCosmetic(true);
            band_->set_bound_pen(pen);
            band_->set_z(BAND_Z);
            plot_.add_item(band_, true);
        }
        band_->set_region(band->first, band->second);
    } else if (band_) {
        plot_.remove_item(band_);
        band_ = nullptr;
    }
    if (frame_ && picture_.spectrogram->ok()) {
        label_->setText(QStringLiteral("Frame %1/%2").arg(*frame_ + 1).arg(picture_.spectrogram->frame_count()));
        label_->setStyleSheet(QStringLiteral("color: %1;").arg(band_color().name()));
        label_->show();
        clear_button_->show();
    } else {
        label_->clear();
        label_->hide();
        clear_button_->hide();
    }
}

// Does nothing without a selected window, a named source or a source widget that is an analog
// plot. A failure to reveal is only logged, so select() still goes on to show the selection.
void SpectrogramFrameSelection::reveal_on_source() {
    const auto band = window();
    if (!band || binding_.source_id().isEmpty()) return;
    const ScopeBinding::Entry* entry = binding_.chosen_entry();
    auto* plot = entry ? dynamic_cast<AnalogPlotWidget*>(entry->widget.data()) : nullptr;
    if (!plot) return;
    try {
        plot->reveal_range(band->first, band->second);
    } catch (const std::exception& e) {
        log::get_logger("ui.dashboard.spectrogram").debug("source plot could not reveal the range: {}", e.what());
    }
}

}  // namespace kelvara::ui
