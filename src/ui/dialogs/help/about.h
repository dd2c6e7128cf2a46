#pragma once
// ui/dialogs/help holds the product's own windows: About, the license, the
// legal acceptance, Check for Updates, Report a Problem and the crash
// report, the keyboard shortcuts sheet.
//
// The product's identity, the one road by which a web address leaves the
// program (open_url: the system's default browser, https and mailto only),
// and the About window with the two lines it composes.
//
// The web addresses are build-time constants (CMake cache options, empty by
// default): a build without a web site leaves its links out.
#include "shared/program/build_info.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;

namespace kelvara::ui {

inline constexpr const char* APP_NAME = "Kelvara";
inline constexpr const char* DESCRIPTION = "Embedded firmware debugging and visualization";
// The product web site's home page; empty when the build names none.
extern const QString WEBSITE_URL;
// The site's host name as shown to the user; empty without a site.
extern const QString WEBSITE_DOMAIN;
// The documentation page (the site's "/documentation/"); empty without a site.
extern const QString DOCUMENTATION_URL;

// Hands an address to the desktop; false when no browser could be launched.
using UrlLauncher = std::function<bool(const QUrl& url)>;
// Replaces the desktop hand-off while it lives (tests launch nothing).
class ScopedUrlLauncher {
public:
    explicit ScopedUrlLauncher(UrlLauncher launcher);
    ~ScopedUrlLauncher();
    ScopedUrlLauncher(const ScopedUrlLauncher&) = delete;
    ScopedUrlLauncher& operator=(const ScopedUrlLauncher&) = delete;

private:
    UrlLauncher saved_;
};

// Opens an https or mailto address in the system's default browser; true when
// one was launched. Any other address, or a browser that cannot be launched,
// is refused with the "Cannot open link" warning over `parent`.
bool open_url(const QString& url, QWidget* parent = nullptr);

// "Build 2026-08-17 · abc1234", "Development build · …", "Release build".
QString build_line(const BuildInfo& info);
// The ownership sentence of the distribution terms: the first line whose first
// non-blank text is "Copyright", up to its first full stop; empty without one.
QString copyright_line(const std::optional<QString>& terms = std::nullopt);

inline constexpr const char* LICENSE_LINK = "kelvara:license";
inline constexpr const char* LEGAL_LINK_PREFIX = "kelvara:legal/";

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // What a link of the window does: the Copyright window, a legal
    // document's reader, or the browser for a web address.
    void activate_link(const QString& target);

private:
    QLabel* add_link(const QString& text, const QString& target, const QString& tip);
};

}  // namespace kelvara::ui
