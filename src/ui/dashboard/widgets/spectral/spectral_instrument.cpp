/*
 * Ties a spectral instrument to its scope binding and turns its picture into a PNG. The kind's
 * constructor has to call make_binding before anything uses binding(), schedule_recompute() or
 * set_scope_sources(), which dereference the pointer it sets.
 */
#include "ui/dashboard/widgets/spectral/spectral_instrument.h"

#include "ui/dialogs/common/themed_file_dialog.h"

#include <QImage>

namespace kelvara::ui {

SpectralInstrument::SpectralInstrument(QWidget* parent, QString picture)
    : InstrumentBase(parent), picture_(std::move(picture)) {}

ScopeBinding& SpectralInstrument::make_binding(ScopeBindingTexts texts, ScopeBinding::Hooks hooks) {
    // These two hooks replace whatever the caller put in them.
    hooks.members = [this] { return channel_ids(); };
    hooks.label_of = [this](const QString& id) { return channel_label(id); };
    binding_ = new ScopeBinding(this, std::move(texts), std::move(hooks));
    return *binding_;
}

void SpectralInstrument::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                                     const Samples&, const Samples&, const std::optional<review::ReviewSeriesMeta>&) {
    add_channel(channel_id, label, style);
}

QImage SpectralInstrument::render_image() {
    // A 400 x 300 widget at ratio 2 gives 800 x 600 pixels, still painted in 400 x 300 units.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    // A new QImage starts with uninitialised pixels.
    image.fill(Qt::transparent);
    QWidget::render(&image);
    return image;
}

void SpectralInstrument::save_image() {
    const QString title = QStringLiteral("Save %1 as PNG").arg(picture_);
    const QString proposed = picture_ + QStringLiteral(".png");
    const QString filter = QStringLiteral("PNG image (*.png)");
    const QString path =
        chooser_ ? chooser_(this, title, proposed, filter) : themed_save_file_name(this, title, proposed, filter);
    if (path.isEmpty()) return;
    // The format is explicit, so a name without .png still gets PNG data.
    render_image().save(path, "PNG");
}

}  // namespace kelvara::ui
