#pragma once
// The FFT's Spectrogram range: the source selector lists spectrogram
// instruments instead of time plots, and the FFT follows the chosen one. The
// spectrogram's variable shows the selected frame's spectrum exactly as the
// spectrogram computed it (borrowed when it is not a member); every other
// member is transformed over the frame's stretch of time with the
// spectrogram's transform settings.
#include "processing/analysis/spectral/spectrum_config.h"
#include "processing/analysis/spectral/spectrum_engine.h"
#include "ui/dashboard/widgets/common/scope_binding.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/spectral/spectral_members.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;

namespace kelvara::ui {

class SpectrogramPlotWidget;

// A QObject so that its connections to the followed spectrogram end with it.
class FftSpectrogramLink : public QObject {
public:
    struct Hooks {
        // The followed spectrogram selected another frame.
        std::function<void()> frame_changed;
        // The followed spectrogram's settings changed.
        std::function<void()> settings_changed;
    };

    explicit FftSpectrogramLink(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Whether the Spectrogram range is chosen.
    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    // The spectrogram instruments on offer, and the chosen one's id.
    void set_sources(const std::vector<ScopeSourceEntry>& sources) { sources_ = sources; }
    const QString& chosen_id() const { return chosen_id_; }
    void set_chosen_id(const QString& id) { chosen_id_ = id; }

    // Fills the source selector with the spectrograms, signals blocked,
    // keeping the chosen one (a restored choice waits for them to come).
    void populate(QComboBox* combo);
    // Follows the chosen spectrogram while the range is on, else none.
    void bind();

    // The followed spectrogram's variable and its label there when it is
    // not one of `members`; empty otherwise.
    std::pair<std::string, QString> borrowed(const SpectralMembers& members) const;
    // `own` with the followed spectrogram's transform settings in place of its own.
    analysis::SpectrumConfig effective(const analysis::SpectrumConfig& own) const;
    // Why the range has nothing to show, or none; `any_spectrum` tells
    // whether a spectrum came out.
    std::optional<EmptyReason> empty_reason(bool any_spectrum) const;
    // The selected frame's spectra into `out` (emptied first): the
    // spectrogram's own for its variable, and each other member's over the
    // frame's time read from `plots`.
    void compute(analysis::SpectrumEngine& engine, const std::vector<ScopeBinding::Entry>& plots,
                 const SpectralMembers& members, const analysis::SpectrumConfig& own,
                 std::map<std::string, analysis::SpectrumPtr>& out) const;

private:
    const ScopeSourceEntry* chosen() const;

    Hooks hooks_;
    bool enabled_ = false;
    QString chosen_id_;
    std::vector<ScopeSourceEntry> sources_;
    QPointer<SpectrogramPlotWidget> bound_;
};

}  // namespace kelvara::ui
