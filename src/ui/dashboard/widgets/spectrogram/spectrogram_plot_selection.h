#pragma once
// The spectrogram's frame selection: anchored to the time the user picked,
// re-resolved on every picture, published to the analysis context with the
// frame's spectrum as payload, shaded on the picture and named in the
// readout bar, and revealed on the source plot while Link is on. Another
// publisher's selection ends it.
#include "processing/analysis/context.h"
#include "processing/analysis/spectral/spectrogram.h"
#include "ui/plot/plot_fwd.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QWidget;

namespace kelvara::ui {

class ScopeBinding;

// A QObject so that its context listener and connections end with it.
class SpectrogramFrameSelection : public QObject {
public:
    struct Hooks {
        // The selection changed (or was cleared).
        std::function<void()> changed;
        // Link was switched.
        std::function<void()> announce;
    };
    // What the selection reads of the instrument, which outlives it: the
    // result, the variable drawn and whether its picture is on screen.
    struct Picture {
        const analysis::SpectrogramPtr& spectrogram;
        const std::string& variable;
        const bool& shown;
    };

    // Listens to `context`; the band goes on `plot`; `binding` names the
    // source plot and the time origin.
    SpectrogramFrameSelection(analysis::AnalysisContext& context, const ScopeBinding& binding, plot::PlotWidget& plot,
                              Picture picture, Hooks hooks);
    // Withdraws what it published.
    ~SpectrogramFrameSelection() override;

    // Who publishes: this instrument's token in the context.
    const std::string& token() const { return token_; }
    // The cursor tools (the Link switch), a hidden child of `parent`.
    QWidget* make_tools(QWidget* parent);
    // The frame label and its clear button, added to the readout row.
    void add_readout(QHBoxLayout* row, QWidget* parent);

    std::optional<std::int64_t> frame() const { return frame_; }
    // The selected frame's stretch of time on the picture on screen.
    std::optional<std::pair<double, double>> window() const;
    // Selects the frame at a time of the picture; the frame, or none.
    std::optional<std::int64_t> select_at(double time);
    // Selects a frame (none clears); the selected frame afterwards.
    std::optional<std::int64_t> select(std::optional<std::int64_t> frame);
    void clear();
    // The drawn variable changes: the picked time stays for its picture.
    void carry_over();
    // Resolves the picked time on the picture on screen and publishes it.
    void refresh();
    // Shows the selection: the band (only over a picture on screen) and the label.
    void show();
    // The title the published frame is labelled with.
    void set_title(const QString& title);
    QString text() const;

    bool link() const { return link_; }
    void set_link(bool on);
    // Takes a restored Link setting, doing nothing else.
    void restore_link(bool on) { link_ = on; }
    // The Link switch shows the setting, announcing nothing.
    void show_link();

private:
    void publish(bool force);
    void forget();
    void on_context_changed();
    void reveal_on_source();

    analysis::AnalysisContext& context_;
    const ScopeBinding& binding_;
    plot::PlotWidget& plot_;
    Picture picture_;
    Hooks hooks_;
    std::string token_;
    QString title_;
    std::optional<std::int64_t> frame_;
    std::optional<double> time_;
    // The picked time outlives a picture without one (a new variable's).
    bool carry_ = false;
    std::optional<std::pair<const analysis::Spectrogram*, std::int64_t>> published_;
    analysis::SpectrogramPtr published_spectrogram_;  // keeps the compared object alive
    bool link_ = false;
    plot::RegionItem* band_ = nullptr;
    QCheckBox* link_check_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* clear_button_ = nullptr;
};

}  // namespace kelvara::ui
