// The spectrogram's picture: empty states, the image and its rectangle, the
// colour maps, the metadata line and the pointer readout.
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"

#include "processing/analysis/spectral/color_maps.h"
#include "shared/text/number_format.h"
#include "shared/text/number_text.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/time_axis.h"
#include "ui/plot/image_item.h"
#include "ui/plot/plot_widget.h"

#include <QLabel>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

using analysis::SpectrumQuantity;

namespace {

QString quoted(const QString& text) { return QStringLiteral("\u201c") + text + QStringLiteral("\u201d"); }
const QString SEPARATOR = QStringLiteral("  \u00b7  ");

// "%g" with `digits` significant digits and thousands separators in the integer part.
QString general(double v, int digits) { return QString::fromStdString(group_thousands(general_text(v, digits))); }

// The median sample interval of a spectrogram, when it has one.
std::optional<double> interval_of(const analysis::Spectrogram& s) { return s.metadata().sampling.median_interval; }

}  // namespace

// Builds the lookup table in three steps: the named map, the default map if that name is unknown,
// and fixed colour stops if the table found is empty or there is no default either. The picture
// therefore gets colours even for a stored name that no longer exists.
std::vector<unsigned int> spectrogram_color_map(const std::string& name) {
    auto table = analysis::color_map_table(name);
    if (!table) table = analysis::color_map_table(analysis::DEFAULT_COLOR_MAP);
    if (table && !table->empty()) {
        std::vector<unsigned int> lut;
        lut.reserve(table->size());
        for (const analysis::Rgb& c : *table) {
            // Rounds to the nearest step, so 0.5 becomes 128. The clamp matters because qRgb keeps
            // only the low eight bits: 1.2 would give 306 and wrap round to 50, a dark channel
            // instead of a full one.
            auto channel = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
            lut.push_back(qRgb(channel(c.r), channel(c.g), channel(c.b)));
        }
        return lut;
    }
    return plot::lut_from_stops({{0.0, QColor(68, 1, 84)},
                                 {0.25, QColor(59, 82, 139)},
                                 {0.5, QColor(33, 145, 140)},
                                 {0.75, QColor(94, 201, 98)},
                                 {1.0, QColor(253, 231, 37)}});
}

// The unit is chosen by magnitude, so negative times are scaled like positive ones: 0.0005 gives
// 500 µs, 0.25 gives 250 ms and 0.001 itself gives 1 ms. Zero is kept out of both small ranges and
// reads 0 s.
QString spectrogram_format_time(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds)) return QStringLiteral("--");
    const double v = *seconds;
    const double a = std::fabs(v);
    if (a > 0.0 && a < 0.001) return general(v * 1e6, 4) + QStringLiteral(" \u00b5s");
    if (a > 0.0 && a < 1.0) return general(v * 1e3, 4) + QStringLiteral(" ms");
    return general(v, 6) + QStringLiteral(" s");
}

QString spectrogram_format_amplitude(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return QStringLiteral("--");
    return QString::fromStdString(format_number(*value));
}

// Goes from the general cause to the particular one: what the binding reports, then a scope
// without samples, then the reason the analysis gave. No value means there is a picture to draw.
// spectrogram_ is dereferenced unchecked here and in the methods below, so it has to point to a
// result even when that result is a failed one.
std::optional<EmptyReason> SpectrogramPlotWidget::empty_reason() const {
    if (auto shared = binding().empty_reason()) return shared;
    const analysis::Spectrogram& s = *spectrogram_;
    if (s.ok()) return std::nullopt;
    const QString label = quoted(channel_label(QString::fromStdString(drawn_)));
    if (s.metadata().sample_count == 0) {
        return EmptyReason{QStringLiteral("No samples for %1 in the selected scope.").arg(label),
                           QStringLiteral("Is it on %1?").arg(binding().source_text())};
    }
    const QString reason =
        s.reason().empty() ? QStringLiteral("No samples in the selected scope.") : QString::fromStdString(s.reason());
    return EmptyReason{QStringLiteral("Cannot analyse %1: %2.").arg(label, reason), {}};
}

// Brings everything on screen in line with the current result. The selection is handled twice:
// refresh() first finds the picked time's frame in the new result, and show() comes last because
// the band depends on whether a picture is on screen, which is settled only by the empty branch or
// by draw_image().
void SpectrogramPlotWidget::render() {
    selection_->refresh();
    // The rate box reads the rate measured for the picture on screen.
    show_sample_rate();
    time_axis_->set_origin(binding().scope().time_origin());
    if (const auto reason = empty_reason()) {
        empty_text_ = reason->text();
        placeholder_->setText(empty_text_);
        stack_->setCurrentWidget(placeholder_);
        image_ = analysis::empty_image();
        image_item_->clear();
        picture_shown_ = false;
        // The metadata and the readout judge by the spectrogram, not by this branch. The binding
        // can give a reason while the last result is still ok, and then they go on describing that
        // result.
        update_metadata();
        update_readout();
        selection_->show();
        return;
    }
    empty_text_.clear();
    stack_->setCurrentWidget(plot_);
    image_ = analysis::resolve_display(spectrogram_, display_settings(), quantity_);
    draw_image();
    update_metadata();
    update_readout();
    selection_->show();
}

// Times and frequencies are cell centres, so the rectangle reaches half a step beyond the first
// and last of each. Times 0.5, 1.5 and 2.5 give a step of 1, a left edge of 0 and a width of 3,
// one unit per frame. Frequencies 0, 10 and 20 give a lower edge of -5 and a height of 30. The
// step is the mean spacing, which treats the cells as evenly spaced.
std::optional<QRectF> SpectrogramPlotWidget::image_rect() const {
    const analysis::Spectrogram& s = *spectrogram_;
    if (!s.ok() || s.times().empty() || s.frequencies().empty()) return std::nullopt;
    const auto& t = s.times();
    const auto& f = s.frequencies();
    const std::size_t n = t.size();
    const std::size_t m = f.size();
    double dt = 1.0;
    if (n > 1) {
        dt = (t.back() - t.front()) / static_cast<double>(n - 1);
    } else {
        // A single frame has no neighbour to measure a step from, so its width is the time its
        // samples cover: 256 samples at 0.001 s make 0.256 s. Without a usable interval the width
        // stays 1, since a width of zero would leave nothing to see.
        const auto interval = interval_of(s);
        const double count = static_cast<double>(std::max<std::int64_t>(s.metadata().frame_samples, 1));
        if (interval && std::isfinite(*interval) && *interval > 0.0) dt = *interval * count;
    }
    const double df = m > 1 ? (f.back() - f.front()) / static_cast<double>(m - 1) : 1.0;
    return QRectF(t.front() - dt / 2.0, f.front() - df / 2.0, t.back() - t.front() + dt, f.back() - f.front() + df);
}

// Needs an image_ freshly resolved by render(), because the cells are dropped from it at the end.
// To draw again, resolve the image again first.
void SpectrogramPlotWidget::draw_image() {
    const auto rect = image_rect();
    if (!image_->ok() || !rect) {
        image_item_->clear();
        picture_shown_ = false;
        return;
    }
    const std::vector<unsigned int> lut = spectrogram_color_map(display_settings().color_map);
    image_item_->set_lut(std::vector<QRgb>(lut.begin(), lut.end()));
    const auto [lo, hi] = image_->levels();
    image_item_->set_levels(lo, hi);
    // The matrix is [frame, bin]; the image wants rows of bins from the
    // bottom up, each row running along the frames.
    const analysis::RealMatrix& matrix = image_->matrix();
    const auto frames = static_cast<int>(matrix.rows());
    const auto bins = static_cast<int>(matrix.cols());
    std::vector<float> cells(static_cast<std::size_t>(frames) * static_cast<std::size_t>(bins));
    for (int b = 0; b < bins; ++b) {
        // Transposes the matrix into one row per bin, each as long as the number of frames. With 3
        // frames and 2 bins, frame 2 of bin 1 lands at index 1 * 3 + 2 = 5. set_cells() is
        // accordingly given bins as the row count and frames as the column count.
        float* row = cells.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(frames);
        for (int fr = 0; fr < frames; ++fr) row[fr] = static_cast<float>(matrix(fr, b));
    }
    image_item_->set_cells(std::move(cells), bins, frames, *rect);
    // The colour bar is optional. It gets the image item's own table and the same levels, so a
    // colour on the bar stands for the same value as in the picture.
    if (color_bar_) {
        color_bar_->set_lut(image_item_->lut());
        color_bar_->set_levels(lo, hi);
    }
    // The image item keeps its own copy: drop the display matrix, keep the levels.
    image_ = std::make_shared<const analysis::DisplayImage>(analysis::RealMatrix(), image_->levels(), image_->unit(),
                                                            image_->scale());
    picture_shown_ = true;
}

QString SpectrogramPlotWidget::metadata_text() const { return metadata_->text(); }

void SpectrogramPlotWidget::update_metadata() {
    const analysis::Spectrogram& s = *spectrogram_;
    if (!s.ok()) {
        metadata_->setText(QStringLiteral("Sample rate -- \u00b7 resolution --"));
        return;
    }
    const analysis::SpectrogramMetadata& meta = s.metadata();
    QStringList parts{QStringLiteral("fs ") + format_frequency(meta.sample_rate()),
                      QStringLiteral("N %1").arg(meta.fft_size),
                      QStringLiteral("\u0394f ") + format_frequency(meta.frequency_resolution()),
                      QStringLiteral("\u0394t ") + spectrogram_format_time(meta.time_resolution())};
    // The frame length is read from the first frame's window and left out when that window is
    // missing or has no length.
    if (const auto window = s.frame_window(0); window && window->second - window->first > 0.0) {
        parts << QStringLiteral("T ") + spectrogram_format_time(window->second - window->first);
    }
    // Appears only when frames were skipped: 100 frames kept out of 1000 with a stride of 10 read
    // "100 of 1000 frames (every 10)".
    if (meta.frame_stride > 1) {
        parts << QStringLiteral("%1 of %2 frames (every %3)")
                     .arg(meta.frame_count)
                     .arg(meta.frames_available)
                     .arg(meta.frame_stride);
    }
    if (meta.non_finite_samples > 0) parts << QStringLiteral("%1 gaps").arg(meta.non_finite_samples);
    metadata_->setText(parts.join(SEPARATOR));
}

QString SpectrogramPlotWidget::readout_text() const { return readout_->text(); }
QString SpectrogramPlotWidget::readout_tooltip() const { return readout_->toolTip(); }

// Describes the cell under the pointer and is also called by render(), since a new result can put
// another value under a pointer that has not moved. With no pointer position, a failed result or a
// position outside the frames or bins, both text and tooltip are emptied so that no old reading
// remains.
void SpectrogramPlotWidget::update_readout() {
    const analysis::Spectrogram& s = *spectrogram_;
    const auto clear = [this] {
        readout_->setText(QString());
        readout_->setToolTip(QString());
    };
    if (!hover_ || !s.ok()) return clear();
    const double time = hover_->x();
    const double frequency = hover_->y();
    const auto frame = s.frame_at(time);
    const auto bin = s.bin_at(frequency);
    if (!frame || !bin) return clear();
    QStringList parts{QStringLiteral("f ") + format_frequency(frequency)};
    if (quantity_ != SpectrumQuantity::Amplitude) {
        // One cell, not the whole projection: this runs on every pointer move.
        const auto v = s.value_at(time, frequency, quantity_);
        QString text = QStringLiteral("--");
        if (v) {
            text = qtext(analysis::label(quantity_)) + QLatin1Char(' ') + spectrogram_format_amplitude(v);
            if (quantity_ == SpectrumQuantity::Phase) text += QStringLiteral(" rad");
        }
        parts << text;
    } else {
        // The amplitude is read straight from the result by [frame, bin], not from the display
        // image, whose cells are gone after drawing.
        const double a = s.amplitudes()(static_cast<Eigen::Index>(*frame), static_cast<Eigen::Index>(*bin));
        if (!std::isfinite(a)) {
            parts << QStringLiteral("--");
        } else if (display_settings().scale == analysis::AmplitudeScale::Logarithmic) {
            // The floor keeps an amplitude of zero from becoming minus infinity. An amplitude of
            // 10 reads 20.0 dB. Non-finite values were already turned away above.
            const double db = 20.0 * std::log10(std::max(a, analysis::DB_ABSOLUTE_FLOOR));
            parts << QString::fromStdString(group_thousands(fixed_text(db, 1))) + QStringLiteral(" dB");
        } else {
            parts << spectrogram_format_amplitude(a);
        }
    }
    readout_->setText(parts.join(SEPARATOR));
    // The text gives the pointer's own frequency while the value belongs to a whole cell, so the
    // tooltip names the time and frequency of the cell that was read.
    readout_->setToolTip(QStringLiteral("Read from the frame centred at %1 and the %2 bin")
                             .arg(spectrogram_format_time(s.times()[*frame]), format_frequency(s.frequencies()[*bin])));
}

}  // namespace kelvara::ui
