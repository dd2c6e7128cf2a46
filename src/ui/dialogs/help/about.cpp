/*
 * Composes the About window and opens outside addresses. The site, domain and documentation
 * strings are derived at start-up from one build macro, and an empty macro leaves them empty. Each
 * link in the window carries its target as a string; a click reaches activate_link, which opens a
 * dialog for the two "kelvara:" forms and passes anything else to open_url. That function checks
 * the address and calls the current launcher, a lock-guarded function shared by the whole process,
 * which ScopedUrlLauncher swaps and later restores.
 */
#include "ui/dialogs/help/about.h"

#include "core/product/legal.h"
#include "shared/program/log.h"
#include "shared/threading/synchronized.h"
#include "ui/app/window_resources.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/help/legal_dialogs.h"
#include "ui/dialogs/help/license_dialog.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include "ui/dialogs/common/themed_message_box.h"
#include <QVBoxLayout>

#ifndef KELVARA_WEBSITE_URL
#define KELVARA_WEBSITE_URL ""
#endif

namespace kelvara::ui {
namespace {

const auto log = kelvara::log::get_logger("ui.dialogs.about");

QString site_host(const QString& site) { return site.isEmpty() ? QString() : QUrl(site).host(); }

// Trailing slashes go first, so exactly one slash stands before "documentation" whether the site
// is configured with none, one or several.
QString documentation_of(const QString& site) {
    if (site.isEmpty()) return {};
    QString base = site;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/documentation/");
}

// Created on the first call, so it is ready even for a use during another file's static
// initialisation. It starts out with the desktop's own opener.
Synchronized<UrlLauncher>& launcher() {
    static Synchronized<UrlLauncher> current([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    return current;
}

// The label keeps the height of its own text and gives the window its width.
void fix_height(QLabel* label) { label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

// The theme's colour is read once, here; a later theme change does not reach the label through
// this palette.
void dim(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(current_theme().text_secondary));
    label->setPalette(palette);
}

QLabel* bold_heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    fix_height(label);
    return label;
}

}  // namespace

// All three start from the macro itself and not from one another, so none depends on the order in
// which they are initialised.
const QString WEBSITE_URL = QStringLiteral(KELVARA_WEBSITE_URL);
const QString WEBSITE_DOMAIN = site_host(QStringLiteral(KELVARA_WEBSITE_URL));
const QString DOCUMENTATION_URL = documentation_of(QStringLiteral(KELVARA_WEBSITE_URL));

// The current launcher moves into saved_ and the replacement goes in under one lock. Nested
// instances must end in reverse order of creation, since each puts back what it found.
ScopedUrlLauncher::ScopedUrlLauncher(UrlLauncher replacement) {
    auto current = launcher().lock();
    saved_ = std::move(*current);
    *current = std::move(replacement);
}

ScopedUrlLauncher::~ScopedUrlLauncher() { *launcher().lock() = std::move(saved_); }

// True only when the launcher reports success. A refused address and a failed launch end in the
// same log line and modal warning, so the user has been told by the time this returns false.
bool open_url(const QString& url, QWidget* parent) {
    log.info("Opening external URL: {}", url.toStdString());
    // Strict parsing makes malformed text an invalid address instead of repairing it. The scheme
    // alone is not enough: "mailto:" with no recipient and an https address with no host are
    // refused, as is plain http.
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Only web pages and mail: never a local file or a program's own scheme.
    const bool allowed = address.isValid() && ((scheme == QStringLiteral("https") && !address.host().isEmpty()) ||
                                               (scheme == QStringLiteral("mailto") && !address.path().isEmpty()));
    bool launched = false;
    if (allowed) {
        // Copied under the lock, which ends with this statement, so the launcher itself runs
        // unlocked. An empty function counts as not launched instead of throwing.
        const UrlLauncher launch = *launcher().lock();
        launched = launch && launch(address);
    }
    if (launched) return true;
    log.warning("Could not open external URL: {}", url.toStdString());
    ThemedMessageBox box(QMessageBox::Warning, QStringLiteral("Cannot open link"),
                    QStringLiteral("The system's default web browser could not be opened for:\n") + url,
                    QMessageBox::Ok, parent);
    modal_hooks().run_dialog(box);
    return false;
}

// Empty facts are skipped, so the separator stands only between parts that exist. With just the
// revision abc1234, a development build reads "Development build · abc1234" and a release build
// "Build abc1234".
QString build_line(const BuildInfo& info) {
    QStringList facts;
    if (const std::string date = info.build_date(); !date.empty()) facts << QString::fromStdString(date);
    if (const std::string revision = info.revision(); !revision.empty()) facts << QString::fromStdString(revision);
    const QString joined = facts.join(QStringLiteral(" \u00b7 "));
    if (!info.is_release()) {
        return facts.isEmpty() ? QStringLiteral("Development build")
                               : QStringLiteral("Development build \u00b7 ") + joined;
    }
    return facts.isEmpty() ? QStringLiteral("Release build") : QStringLiteral("Build ") + joined;
}

QString copyright_line(const std::optional<QString>& terms) {
    const QString text = terms ? *terms : license_text();
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString rest = line.trimmed();
        if (!rest.startsWith(QStringLiteral("Copyright"))) continue;
        const qsizetype stop = rest.indexOf(QLatin1Char('.'));
        return (stop < 0 ? rest : rest.left(stop)).trimmed();
    }
    return {};
}

// ---- the About window -------------------------------------------------------------

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about_dialog"));
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(APP_NAME));
    setModal(true);
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    const QPixmap logo = logo_pixmap(64, devicePixelRatioF());
    // Without a logo the facts take the full width of the header.
    if (!logo.isNull()) {
        auto* picture = new QLabel(body);
        picture->setObjectName(QStringLiteral("about_logo"));
        picture->setFixedSize(64, 64);
        picture->setPixmap(logo);
        header->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* facts = new QVBoxLayout;
    facts->setSpacing(4);
    auto* name = bold_heading(QString::fromLatin1(APP_NAME), body);
    name->setObjectName(QStringLiteral("about_name"));
    // Starting from the heading's own font keeps the name bold; 6 points are added, so 9 becomes
    // 15.
    QFont name_font = name->font();
    name_font.setPointSizeF(name_font.pointSizeF() + 6);
    name->setFont(name_font);
    facts->addWidget(name);
    auto* description = new QLabel(QString::fromLatin1(DESCRIPTION), body);
    description->setWordWrap(true);
    fix_height(description);
    facts->addWidget(description);
    const QString version = QString::fromStdString(app_version());
    auto* version_label = new QLabel(
        version.isEmpty() ? QStringLiteral("Version unknown") : QStringLiteral("Version ") + version, body);
    version_label->setObjectName(QStringLiteral("about_version"));
    fix_height(version_label);
    dim(version_label);
    facts->addWidget(version_label);
    auto* build = new QLabel(build_line(build_info()), body);
    build->setObjectName(QStringLiteral("about_build"));
    build->setTextInteractionFlags(Qt::TextSelectableByMouse);
    build->setToolTip(QString::fromStdString(build_summary()));
    fix_height(build);
    dim(build);
    facts->addWidget(build);
    header->addLayout(facts, 1);
    column->addLayout(header);

    if (!WEBSITE_URL.isEmpty()) {
        auto* website = new QVBoxLayout;
        website->setSpacing(2);
        website->addWidget(bold_heading(QStringLiteral("Website"), body));
        website->addWidget(add_link(WEBSITE_DOMAIN, WEBSITE_URL, WEBSITE_URL));
        column->addLayout(website);
    }

    auto* legal_group = new QVBoxLayout;
    legal_group->setSpacing(2);
    legal_group->addWidget(bold_heading(QStringLiteral("Legal"), body));
    legal_group->addWidget(add_link(QStringLiteral("Copyright"), QString::fromLatin1(LICENSE_LINK),
                                    QStringLiteral("The terms this software is distributed under, and its "
                                                   "dependencies'")));
    // The key after the prefix is what activate_link looks up in this same table.
    for (const auto& doc : legal::DOCUMENTS) {
        legal_group->addWidget(add_link(doc.title, QString::fromLatin1(LEGAL_LINK_PREFIX) + doc.key,
                                        QStringLiteral("Read the ") + doc.title +
                                            QStringLiteral(" that ships with this version")));
    }
    column->addLayout(legal_group);

    if (const QString owner = copyright_line(); !owner.isEmpty()) {
        auto* line = new QLabel(owner, body);
        line->setObjectName(QStringLiteral("about_copyright"));
        line->setWordWrap(true);
        fix_height(line);
        dim(line);
        column->addWidget(line);
    }

    column->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, body);
    // A Close button has the reject role, so pressing it emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    fix_dialog_size(this, 400);
}

// Both strings are escaped, so an ampersand or quote in them cannot break the anchor;
// linkActivated hands back the target unescaped.
QLabel* AboutDialog::add_link(const QString& text, const QString& target, const QString& tip) {
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()),
                             this);
    label->setObjectName(QStringLiteral("link:") + target);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // If this were on, the label would open the address itself without emitting linkActivated,
    // bypassing activate_link and the checks in open_url.
    label->setOpenExternalLinks(false);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(tip);
    fix_height(label);
    connect(label, &QLabel::linkActivated, this, &AboutDialog::activate_link);
    return label;
}

void AboutDialog::activate_link(const QString& target) {
    if (target == QString::fromLatin1(LICENSE_LINK)) {
        LicenseDialog dialog(this);
        modal_hooks().run_dialog(dialog);
        return;
    }
    if (target.startsWith(QString::fromLatin1(LEGAL_LINK_PREFIX))) {
        // The prefix is 14 characters long, so "kelvara:legal/terms" leaves the key "terms".
        const QString key = target.mid(static_cast<qsizetype>(std::char_traits<char>::length(LEGAL_LINK_PREFIX)));
        for (const auto& doc : legal::DOCUMENTS) {
            if (doc.key != key) continue;
            LegalDocumentDialog reader(doc, this);
            modal_hooks().run_dialog(reader);
            return;
        }
        // An unknown key ends here quietly. Falling through to open_url would raise its warning,
        // since the scheme is not one it allows.
        return;
    }
    open_url(target, this);
}

}  // namespace kelvara::ui
