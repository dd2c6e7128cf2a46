#pragma once
// The application's images: the window icon built from the installed icon
// files and the product symbol. Both are optional resources: without them the
// icon and the pixmap are empty and everything still works.
#include <QIcon>
#include <QPixmap>

namespace kelvara::ui {

// Folder and file of the product symbol under the installation root.
inline constexpr const char* LOGO_DIR = "assets";
inline constexpr const char* LOGO_FILE = "kelvara-symbol.png";
// Folder of the application icons ("kelvara_*.png") under the installation root.
inline constexpr const char* ICON_SUBDIR = "icons";

// Every "kelvara_*.png" of the icon folder, in path order, as the sizes of one
// icon (files that do not load are skipped). Built once per application and
// cached; empty when the folder is missing or holds no such file.
QIcon app_icon();

// The product symbol scaled (aspect kept, smooth) to fit int(size * dpr)
// device pixels square, with device pixel ratio `dpr` (0 counts as 1.0).
// Read from disk on every call; empty when the file is missing.
QPixmap logo_pixmap(int size, double dpr = 1.0);

}  // namespace kelvara::ui
