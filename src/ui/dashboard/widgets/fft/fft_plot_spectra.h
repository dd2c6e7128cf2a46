#pragma once
// What the FFT shows: its members in display order, in the Spectrogram range
// the spectrogram's variable borrowed in front of them, the spectrum last
// computed for each, the projection drawn (quantity and value scale) and
// each curve's look (colour, width, hidden, highlighted). The curves, the
// legend, the peaks and the cursors read from it; it draws nothing itself.
#include "processing/analysis/spectral/spectrum.h"
#include "ui/dashboard/widgets/spectral/spectral_members.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvara::ui {

inline constexpr double PEAK_LABEL_HEADROOM = 0.14;
inline constexpr double AUTO_LOG_DECADES = 4.0;
inline constexpr int HIGHLIGHT_WIDTH_EXTRA = 3;

class FftSpectra {
public:
    SpectralMembers& members() { return members_; }
    const SpectralMembers& members() const { return members_; }
    // The members' ids in order, kept so that asking for them builds nothing.
    const QStringList& member_ids() const { return member_ids_; }
    // Rewrites the kept ids after the members changed or moved.
    void refresh_member_ids();

    // The spectrogram's variable when it is not a member (empty: none), and
    // the spectrogram's label for it.
    const std::string& borrowed() const { return borrowed_; }
    bool borrows(const std::string& id, const QString& label) const {
        return id == borrowed_ && label == borrowed_label_;
    }
    void set_borrowed(std::string id, QString label);

    // Calls `f` with each shown id in order (the borrowed one first), building no list.
    template <typename F>
    void for_each_shown(F&& f) const {
        if (!borrowed_.empty()) f(borrowed_);
        for (const SpectralMember& m : members_) f(m.id);
    }
    std::vector<std::string> shown_ids() const;
    // The first shown id, or null when none is.
    const std::string* first_shown() const;
    // Where `id` stands among the shown ids (0 when it is not shown).
    std::size_t position(const std::string& id) const;
    // The label of a shown id (the id itself when it has none).
    QString label(const QString& id) const;

    // The displayed spectrum of an id (the empty spectrum when none).
    const analysis::SpectrumPtr& displayed(const std::string& id) const;
    // The spectra by id, which a recompute replaces.
    std::map<std::string, analysis::SpectrumPtr>& results() { return spectra_; }
    // Whether some member (a borrowed variable aside) has a spectrum.
    bool any_member_ok() const;
    // Whether some shown id has a spectrum.
    bool any_shown_ok() const;
    // Drops a member's spectrum and look.
    void forget(const std::string& id);

    analysis::SpectrumQuantity quantity() const { return quantity_; }
    void set_quantity(analysis::SpectrumQuantity quantity) { quantity_ = quantity; }
    bool amplitude() const { return quantity_ == analysis::SpectrumQuantity::Amplitude; }
    // The values of `s` in the drawn quantity.
    std::vector<double> values(const analysis::Spectrum& s) const { return s.values(quantity_); }
    bool log_y() const { return log_y_; }
    void set_log_y(bool log) { log_y_ = log; }
    // A value on the value axis: its logarithm on a log axis (no number at or below zero).
    double display_y(double v) const;
    // The value of every shown spectrum at the bin nearest `frequency`.
    std::map<std::string, double> values_at(double frequency) const;

    // A member's colour: its own, else the palette's at its place.
    QColor color(const std::string& id) const;
    // A member's line width, thicker while it is highlighted.
    double width(const std::string& id) const;
    const std::optional<std::string>& highlight() const { return highlight_; }
    void set_highlight(std::optional<std::string> id) { highlight_ = std::move(id); }
    bool hidden(const std::string& id) const { return hidden_.contains(id); }
    void set_hidden(const std::string& id, bool hidden);

    // The ranges zoom to fit frames: every shown spectrum's frequencies, and
    // its values with room for the peak labels; none without a finite value.
    struct Frame {
        double x_min = 0.0;
        double x_max = 0.0;
        double y_min = 0.0;
        double y_max = 0.0;
    };
    std::optional<Frame> fit() const;

private:
    SpectralMembers members_;
    QStringList member_ids_;
    std::string borrowed_;
    QString borrowed_label_;
    std::map<std::string, analysis::SpectrumPtr> spectra_;
    analysis::SpectrumQuantity quantity_ = analysis::SpectrumQuantity::Amplitude;
    bool log_y_ = false;
    std::optional<std::string> highlight_;
    std::set<std::string> hidden_;
};

}  // namespace kelvara::ui
