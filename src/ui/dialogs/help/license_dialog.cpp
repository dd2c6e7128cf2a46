#include "ui/dialogs/help/license_dialog.h"

#include "shared/program/log.h"
#include "shared/program/resources.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/common/section_widgets.h"
#include "ui/dialogs/help/about.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {
namespace {

const auto license_dialog_log = kelvara::log::get_logger("ui.dialogs.license");

// Tried in this order; the first one that can be read is used.
constexpr const char* TERMS_FILES[] = {"LICENSE", "LICENSE.txt", "LICENSE.md"};
const QString TERMS_PLACEHOLDER = QStringLiteral("License information will be provided here.");
const QString CATALOGUE_PLACEHOLDER = QStringLiteral("Third-party license information will be provided here.");

// Installation resources are small text files; a huge one is not one of them.
constexpr qint64 MAX_TEXT_BYTES = 8 * 1024 * 1024;

// The whole file as UTF-8, or the reason it could not be read.
std::optional<QString> read_text(const QString& path, QString& reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return std::nullopt;
    }
    // Asking for one byte over the limit reveals an oversized file without loading all of it:
    // 8,388,608 bytes pass, while a larger file yields 8,388,609 and is refused.
    const QByteArray bytes = file.read(MAX_TEXT_BYTES + 1);
    // A failed read can also return no bytes, so the error state is what tells it from an empty
    // file.
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > MAX_TEXT_BYTES) {
        reason = QStringLiteral("file is too large");
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

QString license_text(const std::optional<std::filesystem::path>& root) {
    const std::filesystem::path base = root ? *root : resource_root();
    for (const char* name : TERMS_FILES) {
        const QString path = q(base / name);
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) continue;
        QString reason;
        if (auto text = read_text(path, reason)) return text->trimmed();
        license_dialog_log.warning("Could not read {}: {}", path.toStdString(), reason.toStdString());
    }
    return {};
}

std::filesystem::path third_party_dir() { return resource_path({"licenses", "third-party"}); }

// Gathers the paths first, sorts them, and then reads the texts, so the result is already in
// display order. A missing folder gives an empty list rather than an exception.
std::vector<ThirdPartyComponent> third_party_components(const std::filesystem::path& folder) {
    std::vector<ThirdPartyComponent> out;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return out;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const QString name = q(entry.path().filename());
        if (!name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) continue;
        std::error_code kind_error;
        // With an error code passed in, an entry whose type cannot be determined counts as not
        // regular and is skipped.
        if (!entry.is_regular_file(kind_error)) continue;
        files.push_back(entry.path());
    }
    // Directory order is unspecified, so the names are sorted with case ignored: "apache.txt"
    // comes before "Zlib.txt". Names that differ in case alone are then compared exactly, which
    // gives them a fixed order too.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        const QString x = q(a.filename()).toCaseFolded();
        const QString y = q(b.filename()).toCaseFolded();
        return x != y ? x < y : q(a.filename()) < q(b.filename());
    });
    for (const auto& path : files) {
        QString reason;
        const auto text = read_text(q(path), reason);
        if (!text) {
            license_dialog_log.warning("Could not read licence notice {}: {}", path.string(), reason.toStdString());
            // One unreadable notice is left out and the others are still listed.
            continue;
        }
        // The stem drops just the last extension, so "name-1.2.txt" is listed as "name-1.2".
        out.push_back({q(path.stem()), text->trimmed()});
    }
    return out;
}

// ---- the Copyright window ---------------------------------------------------------

LicenseDialog::LicenseDialog(QWidget* parent, std::optional<QString> terms) : QDialog(parent) {
    setObjectName(QStringLiteral("license_dialog"));
    setWindowTitle(QStringLiteral("Copyright"));
    setModal(true);
    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(8);

    section_heading(QString::fromLatin1(APP_NAME), column);
    // Terms passed in replace the files entirely: if they are blank, the placeholder appears and
    // no file is read.
    const QString text = terms ? terms->trimmed() : license_text();
    pane_ = new QPlainTextEdit(body);
    pane_->setObjectName(QStringLiteral("license_terms"));
    pane_->setReadOnly(true);
    pane_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    pane_->setPlainText(text.isEmpty() ? TERMS_PLACEHOLDER : text);
    column->addWidget(pane_, 1);

    column->addSpacing(10);
    section_heading(QStringLiteral("Third-Party Software"), column);
    auto* intro = new QLabel(QString::fromLatin1(APP_NAME) + QStringLiteral(" uses third-party software components."),
                             body);
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* notices = new QPushButton(QStringLiteral("View Third-Party Licenses"), body);
    notices->setObjectName(QStringLiteral("third_party_button"));
    notices->setAutoDefault(false);
    column->addWidget(notices, 0, Qt::AlignLeft);
    connect(notices, &QPushButton::clicked, this, [this] {
        ThirdPartyLicensesDialog dialog(this);
        modal_hooks().run_dialog(dialog);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, body);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    setMinimumSize(380, 260);
    const QSize available = available_screen_size(this);
    // An empty screen size means there is nothing to limit against. Otherwise the height is capped
    // at 80 percent of the screen: 500 available pixels give at most 400.
    const int height = available.isEmpty() ? 480 + DialogTitleBar::HEIGHT
                                           : std::min(480 + DialogTitleBar::HEIGHT,
                                                      static_cast<int>(0.8 * available.height()));
    // The width is measured from the pane's text, so this must come after the pane has been
    // filled.
    resize(opening_width(available.width()), height);
}

// Finds the width at which the longest line fits without wrapping, then adds what surrounds the
// text: document margin and frame on both sides, the scroll bar, and the layout's margins.
int LicenseDialog::opening_width(int available_width) const {
    const QFontMetrics metrics(pane_->font());
    int widest = 0;
    for (const QString& line : pane_->toPlainText().split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // Relies on the pane being a direct child of the widget that owns the column layout; placing
    // it inside another container would change which margins are read.
    const QMargins margins = pane_->parentWidget()->layout()->contentsMargins();
    const int wanted = widest + 2 * static_cast<int>(std::ceil(pane_->document()->documentMargin())) +
                       2 * pane_->frameWidth() + pane_->verticalScrollBar()->sizeHint().width() + margins.left() +
                       margins.right();
    const int width = std::max(640, wanted);
    // The screen limit is applied last and wins over the minimum of 640: with 700 pixels available
    // the width is 560. Zero or less means no known screen and no limit.
    return available_width > 0 ? std::min(width, static_cast<int>(0.8 * available_width)) : width;
}

// ---- the notices window -----------------------------------------------------------

ThirdPartyLicensesDialog::ThirdPartyLicensesDialog(QWidget* parent,
                                                   std::optional<std::vector<ThirdPartyComponent>> components)
    : QDialog(parent), components_(components ? std::move(*components) : third_party_components()) {
    setObjectName(QStringLiteral("third_party_licenses_dialog"));
    setWindowTitle(QStringLiteral("Third-Party Licenses"));
    setModal(true);
    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(8);
    // An empty list passed in by the caller also leads here; the folder is read only when no list
    // is given. This branch creates neither the list nor the notice pane.
    if (components_.empty()) {
        auto* placeholder = new QLabel(CATALOGUE_PLACEHOLDER, body);
        placeholder->setObjectName(QStringLiteral("third_party_placeholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setWordWrap(true);
        column->addWidget(placeholder, 1);
    } else {
        auto* splitter = new QSplitter(Qt::Horizontal, body);
        list_ = new QListWidget(splitter);
        list_->setObjectName(QStringLiteral("third_party_list"));
        for (const auto& component : components_) list_->addItem(component.name);
        pane_ = new QPlainTextEdit(splitter);
        pane_->setObjectName(QStringLiteral("third_party_notice"));
        pane_->setReadOnly(true);
        pane_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        splitter->addWidget(list_);
        splitter->addWidget(pane_);
        splitter->setStretchFactor(0, 0);
        // Extra width goes to the notice, while the list of names keeps its size.
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({180, 460});
        column->addWidget(splitter, 1);
        connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
            // The row is used directly as an index into components_, so the list must keep the
            // order in which it was filled. Qt reports -1 when no row is current, which the check
            // filters out.
            if (row >= 0 && row < static_cast<int>(components_.size())) {
                pane_->setPlainText(components_[static_cast<std::size_t>(row)].notice);
            }
        });
        // Comes after the connection so that selecting the first row also loads its notice; the
        // other way round, the pane would open blank.
        list_->setCurrentRow(0);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, body);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumSize(380, 200);
    resize(components_.empty() ? QSize(460, 200 + DialogTitleBar::HEIGHT) : QSize(640, 460 + DialogTitleBar::HEIGHT));
}

}  // namespace kelvara::ui
