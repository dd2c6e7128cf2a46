#pragma once
// What the spectral instruments (the FFT and the spectrogram) share. Both
// compute from the samples a time plot holds over a chosen range, read
// through their scope binding, and keep no samples of their own: a review
// only names their members, and a member is shown for being one. Both lend
// a settings panel and cursor tools, follow the application's theme unless
// told not to, and write their whole picture to a PNG file.
#include "ui/chrome/cursor_tools_provider.h"
#include "ui/dashboard/widgets/common/scope_binding.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QImage;

namespace kelvara::ui {

class SpectralInstrument : public InstrumentBase,
                           public MemberQueries,
                           public ChannelVisibility,
                           public DefaultStyleProvider,
                           public PlotAppearance,
                           public LiveDataControl,
                           public RecomputeControl,
                           public ScopeSourceTarget,
                           public ReviewDisplay,
                           public ZoomControl,
                           public ImageExport,
                           public SettingsPanelLender,
                           public CursorToolsProvider {
    Q_OBJECT
public:
    // A member's label; the id itself when it has none.
    virtual QString channel_label(const QString& channel_id) const = 0;
    void set_channel_visible(const QString&, bool) override {}
    ViewStyle default_style() const override { return ViewStyle{}; }

    ScopeBinding& binding() const { return *binding_; }
    void schedule_recompute() override { binding_->schedule(); }
    void set_scope_sources(const std::vector<ScopeSourceEntry>& sources) override { binding_->set_sources(sources); }

    // Review: the series is the source plot's; only the membership counts.
    void show_static(const QString& channel_id, const QString& label, const ViewStyle& style, const Samples& times,
                     const Samples& values, const std::optional<review::ReviewSeriesMeta>& meta) override;
    bool is_reviewing() const override { return false; }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override { return {}; }
    QString review_label(const QString& channel_id) const override { return channel_label(channel_id); }

    bool follows_app_theme() const override { return follows_app_theme_; }
    void set_follows_app_theme(bool follows) override { follows_app_theme_ = follows; }

    void set_file_chooser(SaveFileChooser chooser) override { chooser_ = std::move(chooser); }
    // Asks where to save ("Save <picture> as PNG", proposing "<picture>.png")
    // and writes render_image() there.
    void save_image() override;
    // Renders the whole instrument into an image.
    QImage render_image();

protected:
    // `picture` names what the instrument draws ("spectrum").
    SpectralInstrument(QWidget* parent, QString picture);
    // Makes the scope binding (once, in the kind's constructor) with the
    // kind's texts and hooks; the members and their labels are this
    // instrument's.
    ScopeBinding& make_binding(ScopeBindingTexts texts, ScopeBinding::Hooks hooks);

private:
    QString picture_;
    ScopeBinding* binding_ = nullptr;
    bool follows_app_theme_ = true;
    SaveFileChooser chooser_;
};

}  // namespace kelvara::ui
