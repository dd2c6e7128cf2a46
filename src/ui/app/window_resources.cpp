/*
 * Loads the window icon and the product symbol from the installed resources. The icon is kept in a
 * process-wide cache that is emptied at application teardown, while the symbol is read and scaled
 * on each call.
 */
#include "ui/app/window_resources.h"

#include "shared/program/resources.h"
#include "ui/app/app_teardown.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <optional>

namespace kelvara::ui {
namespace {

// An unset optional means not loaded yet; an empty icon is a valid result, so a missing folder is
// not searched again.
std::optional<QIcon>& icon_cache() {
    static std::optional<QIcon> cache;
    return cache;
}

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QIcon load_app_icon() {
    QIcon icon;
    const QDir dir(to_qstring(resource_path({LOGO_DIR, ICON_SUBDIR})));
    if (!dir.exists()) return icon;
    const QStringList files = dir.entryList({QStringLiteral("kelvara_*.png")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const QPixmap pixmap(dir.filePath(name));
        if (!pixmap.isNull()) icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon app_icon() {
    auto& cache = icon_cache();
    if (!cache) {
        cache = load_app_icon();
        // A QPixmap must not outlive the application object, which a plain static would. A later
        // call to app_icon loads and registers again.
        at_application_teardown([] { icon_cache().reset(); });
    }
    return *cache;
}

QPixmap logo_pixmap(int size, double dpr) {
    if (dpr == 0.0) dpr = 1.0;
    const QPixmap source(to_qstring(resource_path({LOGO_DIR, LOGO_FILE})));
    if (source.isNull()) return {};
    // The fraction is cut off: size 33 at ratio 1.5 gives 49.5, so 49 device pixels.
    const int side = static_cast<int>(size * dpr);
    QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    return scaled;
}

}  // namespace kelvara::ui
