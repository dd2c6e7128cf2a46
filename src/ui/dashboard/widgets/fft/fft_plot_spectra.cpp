/*
 * Keeps the ids the FFT shows, their latest spectra and their look, and turns them into what is
 * drawn: projected values, colours, widths and the range to fit. Shown ids come from one walk, the
 * borrowed id first and then the members, and positions, labels and palette colours all follow
 * that order. A recompute replaces the spectra through results(), and the rest looks them up with
 * displayed(), which stands in an empty spectrum for a missing one. The kept id list does not
 * follow the members by itself and has to be refreshed after they change.
 */
#include "ui/dashboard/widgets/fft/fft_plot_spectra.h"

#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/fft/fft_bins.h"
#include "ui/theme/theme_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::ui {

void FftSpectra::refresh_member_ids() {
    member_ids_.clear();
    for (const SpectralMember& m : members_) member_ids_ << QString::fromStdString(m.id);
}

void FftSpectra::set_borrowed(std::string id, QString label) {
    borrowed_ = std::move(id);
    borrowed_label_ = std::move(label);
}

std::vector<std::string> FftSpectra::shown_ids() const {
    std::vector<std::string> out;
    out.reserve(members_.size() + 1);
    for_each_shown([&](const std::string& id) { out.push_back(id); });
    return out;
}

// The pointer leads into the borrowed string or the first member, so it should not be held across
// a change of either.
const std::string* FftSpectra::first_shown() const {
    if (!borrowed_.empty()) return &borrowed_;
    return members_.empty() ? nullptr : &members_.front().id;
}

// With a borrowed id the members count from 1: the second member stands at 2, and at 1 without it.
// An unknown id gives 0 as well, so the result cannot tell whether an id is shown.
std::size_t FftSpectra::position(const std::string& id) const {
    std::size_t pos = 0;
    if (!borrowed_.empty()) {
        if (id == borrowed_) return 0;
        pos = 1;
    }
    for (const SpectralMember& m : members_) {
        if (m.id == id) return pos;
        ++pos;
    }
    return 0;
}

QString FftSpectra::label(const QString& id) const {
    if (!borrowed_.empty() && id.toStdString() == borrowed_) {
        return borrowed_label_.isEmpty() ? id : borrowed_label_;
    }
    return member_label_of(members_, id);
}

// The reference leads into the map when the id has a result, and a recompute may replace or erase
// that entry. Copy the pointer to keep a spectrum for longer.
const analysis::SpectrumPtr& FftSpectra::displayed(const std::string& id) const {
    const auto it = spectra_.find(id);
    return it == spectra_.end() ? analysis::empty_spectrum() : it->second;
}

bool FftSpectra::any_member_ok() const {
    return std::any_of(members_.begin(), members_.end(),
                       [&](const SpectralMember& m) { return displayed(m.id)->ok(); });
}

bool FftSpectra::any_shown_ok() const {
    bool any = false;
    for_each_shown([&](const std::string& id) { any = any || displayed(id)->ok(); });
    return any;
}

void FftSpectra::forget(const std::string& id) {
    spectra_.erase(id);
    // The look goes with the spectrum, so the same id added again starts visible and not
    // highlighted.
    hidden_.erase(id);
    if (highlight_ == id) highlight_.reset();
}

double FftSpectra::display_y(double v) const {
    if (!log_y_) return v;
    // On a log axis 100 becomes 2. Zero and negative values have no logarithm and become NaN,
    // which fit() skips.
    return v > 0.0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
}

std::map<std::string, double> FftSpectra::values_at(double frequency) const {
    std::map<std::string, double> out;
    for_each_shown([&](const std::string& id) {
        const analysis::Spectrum& s = *displayed(id);
        // Ids without a valid spectrum are left out of the map, so a caller cannot expect an entry
        // for each shown id.
        if (!s.ok()) return;
        out.emplace(id, values(s)[nearest_bin(s.frequencies(), frequency)]);
    });
    return out;
}

QColor FftSpectra::color(const std::string& id) const {
    if (const SpectralMember* m = members_.find(id); m && !m->style.color.empty()) {
        // A stored colour the theme cannot resolve falls through to the palette, just like a
        // missing one.
        if (const auto c = theme_color(m->style.color)) return *c;
    }
    const QStringList& palette = current_theme().curve_palette;
    if (palette.isEmpty()) return QColor(Qt::white);
    const auto pos = static_cast<qsizetype>(position(id));
    // The palette repeats: with six colours, position 7 takes the one at index 1.
    return QColor(palette.at(pos % palette.size()));
}

double FftSpectra::width(const std::string& id) const {
    const SpectralMember* m = members_.find(id);
    // A stored width of zero or less counts as unset and gives 1. Highlighting adds to the result,
    // so a width of 2 is drawn as 5.
    double width = m && m->style.width > 0 ? std::max(1.0, static_cast<double>(m->style.width)) : 1.0;
    if (highlight_ == id) width += HIGHLIGHT_WIDTH_EXTRA;
    return width;
}

void FftSpectra::set_hidden(const std::string& id, bool hidden) {
    if (hidden) {
        hidden_.insert(id);
    } else {
        hidden_.erase(id);
    }
}

std::optional<FftSpectra::Frame> FftSpectra::fit() const {
    double top = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    Frame frame{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    bool any_spectrum = false;
    bool any_value = false;
    for_each_shown([&](const std::string& id) {
        const analysis::Spectrum& s = *displayed(id);
        if (!s.ok()) return;
        any_spectrum = true;
        for (const double v : values(s)) {
            const double y = display_y(v);
            if (!std::isfinite(y)) continue;
            any_value = true;
            top = std::max(top, y);
            bottom = std::min(bottom, y);
        }
        // Taken from each valid spectrum, even one without a drawable value, such as all zeros on
        // a log axis.
        frame.x_min = std::min(frame.x_min, s.frequencies().front());
        frame.x_max = std::max(frame.x_max, s.frequencies().back());
    });
    if (!any_spectrum || !any_value) return std::nullopt;
    if (log_y_) {
        // Limits the view to four decades below the top, so near-zero bins do not squeeze the
        // peaks. With logarithms from -7 to 2, lo is -2 and the span 4, giving a frame from -2.08
        // to 2.56.
        const double lo = std::max(bottom, top - AUTO_LOG_DECADES);
        // A span of at least one decade keeps a flat spectrum from getting a frame without height.
        const double span = std::max(top - lo, 1.0);
        frame.y_min = lo - 0.02 * span;
        frame.y_max = top + PEAK_LABEL_HEADROOM * span;
    } else if (amplitude()) {
        frame.y_min = 0;
        frame.y_max = top > 0 ? top * 1.05 : 1.0;
    } else {
        // Equal values would give a span of zero. A constant 3 is widened to 2 and 4, and the
        // margins make it 1.9 to 4.1.
        if (top <= bottom) {
            const double b = bottom;
            top = b + 1;
            bottom = b - 1;
        }
        const double span = top - bottom;
        frame.y_min = bottom - 0.05 * span;
        frame.y_max = top + 0.05 * span;
    }
    return frame;
}

}  // namespace kelvara::ui
