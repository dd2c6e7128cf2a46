/*
 * Decides at start-up whether the program may run, by comparing the stored acceptance with the
 * documents still outstanding, and lets the user read each document. When something is owed, the
 * gate dialog builds one View row and one consent box per catalogue document, and its Continue
 * button follows the state of those boxes. The answer is written to the settings only after the
 * gate has closed as accepted. The reader window is opened from the gate and shows one document,
 * or a fallback sentence when there is no text for it.
 */
#include "ui/dialogs/help/legal_dialogs.h"

#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/app/window_resources.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/common/section_widgets.h"
#include "ui/dialogs/help/about.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kelvara::ui {
namespace {

const auto log = kelvara::log::get_logger("ui.dialogs.legal");

const QString APP = QString::fromLatin1(APP_NAME);

// The fixed vertical policy stops a caption from growing taller than its hint, so spare height
// goes to the stretch above the buttons.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// Changes one role in a copy of the label's own palette, so its other colours stay as they were.
// The theme is read at the time of the call.
void dim(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(current_theme().text_secondary));
    label->setPalette(palette);
}

}  // namespace

QString missing_document_text() {
    QString text = QStringLiteral("This document could not be read from this installation of ") + APP +
                   QStringLiteral(".");
    // A build that names no web site cannot say where else to read it.
    if (!WEBSITE_URL.isEmpty()) text += QStringLiteral("\n\nIt is published at ") + WEBSITE_URL;
    return text;
}

// ---- the gate ---------------------------------------------------------------------

bool ensure_legal_acceptance(QWidget* parent) {
    const legal::Acceptance stored = app_settings::legal_acceptance();
    const auto outstanding = legal::outstanding_documents(stored);
    if (outstanding.empty()) return true;
    // This list is for the log line; the gate itself shows every catalogue document, even when a
    // single one is outstanding.
    QStringList owed;
    for (const auto& doc : outstanding) owed << doc.title + QStringLiteral(" v") + doc.version;
    log.info("Legal acceptance required for: {}", owed.join(QStringLiteral(", ")).toStdString());

    // A stored acceptance time means the user agreed to earlier terms, which selects the "terms
    // have changed" wording. The earlier telemetry choice is carried into the box, so agreeing
    // again does not reset it.
    LegalAcceptanceDialog gate(!stored.accepted_at.isEmpty(), stored.telemetry_consent, parent);
    // Exit and any other way of closing without acceptance return here, before the settings are
    // written, so the documents are still outstanding at the next start.
    if (modal_hooks().run_dialog(gate) != QDialog::Accepted) {
        log.info("Legal terms declined \u2014 exiting");
        return false;
    }
    // The gate is a local object that outlives its modal run, so its telemetry box can still be
    // read here.
    const legal::Acceptance recorded = app_settings::record_legal_acceptance(gate.telemetry_consent());
    log.info("Legal terms accepted at {} (EULA v{}, Privacy Policy v{}); telemetry consent: {}",
             recorded.accepted_at.toStdString(), recorded.eula_version().toStdString(),
             recorded.privacy_policy_version().toStdString(), recorded.telemetry_consent ? "on" : "off");
    return true;
}

LegalAcceptanceDialog::LegalAcceptanceDialog(bool revised, bool telemetry_consent, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("legal_acceptance_dialog"));
    setWindowTitle(QStringLiteral("Welcome to ") + APP);
    setModal(true);
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    const QPixmap logo = logo_pixmap(48, devicePixelRatioF());
    // Without a logo the header holds just the text column, which then takes the full width.
    if (!logo.isNull()) {
        auto* picture = new QLabel(body);
        picture->setObjectName(QStringLiteral("legal_logo"));
        picture->setPixmap(logo);
        header->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* intro_column = new QVBoxLayout;
    intro_column->setSpacing(4);
    auto* heading = caption(windowTitle(), body);
    heading->setObjectName(QStringLiteral("legal_heading"));
    QFont heading_font = heading->font();
    heading_font.setBold(true);
    heading_font.setPointSizeF(heading_font.pointSizeF() + 4);
    heading->setFont(heading_font);
    intro_column->addWidget(heading);
    auto* intro = caption(revised ? QStringLiteral("The ") + APP +
                                        QStringLiteral(" terms have changed since you last accepted them. Please "
                                                       "review the following documents.")
                                  : QStringLiteral("Before using ") + APP +
                                        QStringLiteral(", please review the following documents."),
                          body);
    intro->setObjectName(QStringLiteral("legal_intro"));
    intro_column->addWidget(intro);
    header->addLayout(intro_column, 1);
    column->addLayout(header);

    column->addWidget(new SectionRule(body));
    for (const auto& doc : legal::DOCUMENTS) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new QLabel(doc.title, body), 1);
        auto* view = new QPushButton(QStringLiteral("View"), body);
        view->setObjectName(QStringLiteral("view:") + doc.key);
        // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
        // over the Enter key. Turning it off leaves Enter to Continue.
        view->setAutoDefault(false);
        // The document is captured by value, so the handler does not depend on the loop's
        // reference.
        connect(view, &QPushButton::clicked, this, [this, doc] { show_document(doc); });
        views_.emplace_back(doc.key, view);
        row->addWidget(view);
        column->addLayout(row);
    }
    column->addWidget(new SectionRule(body));
    for (const auto& doc : legal::DOCUMENTS) {
        auto* box = new QCheckBox(doc.consent_label, body);
        box->setObjectName(QStringLiteral("consent:") + doc.key);
        // The slot uses continue_, which is created further down, so no box may be ticked before
        // that point.
        connect(box, &QCheckBox::toggled, this, &LegalAcceptanceDialog::update_continue);
        // Both the enabled state of Continue and the check in accept compare the ticked boxes with
        // the size of this list. A box added here becomes a condition for going on.
        boxes_.emplace_back(doc, box);
        column->addWidget(box);
    }
    auto* required = caption(QStringLiteral("Both of the above are required to continue."), body);
    dim(required);
    column->addWidget(required);
    column->addWidget(new SectionRule(body));
    // Kept out of boxes_, so leaving it unticked does not hold back Continue.
    telemetry_ = new QCheckBox(QStringLiteral("Help improve ") + APP +
                                   QStringLiteral(" by sharing anonymous usage statistics"),
                               body);
    telemetry_->setObjectName(QStringLiteral("telemetry_consent"));
    telemetry_->setChecked(telemetry_consent);
    column->addWidget(telemetry_);
    auto* note = caption(QStringLiteral("Optional, and off by default. Nothing is sent unless you enable it, and you "
                                        "can change this at any time in Preferences."),
                         body);
    dim(note);
    column->addWidget(note);

    column->addStretch(1);
    auto* buttons = new QDialogButtonBox(body);
    continue_ = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    continue_->setObjectName(QStringLiteral("continue_button"));
    continue_->setDefault(true);
    auto* exit = buttons->addButton(QStringLiteral("Exit"), QDialogButtonBox::RejectRole);
    exit->setObjectName(QStringLiteral("exit_button"));
    exit->setAutoDefault(false);
    // Goes to this class's accept, which checks the boxes again before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &LegalAcceptanceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // The boxes start unticked and emit nothing while being built, so the first state of Continue
    // has to be set by hand, once both boxes_ and continue_ are filled.
    update_continue();
    fix_dialog_size(this, 480);
}

// Walks boxes_, which was filled in catalogue order. The number of results also serves as the test
// for whether everything is ticked.
std::vector<legal::LegalDocument> LegalAcceptanceDialog::accepted_documents() const {
    std::vector<legal::LegalDocument> out;
    for (const auto& [doc, box] : boxes_) {
        if (box->isChecked()) out.push_back(doc);
    }
    return out;
}

bool LegalAcceptanceDialog::telemetry_consent() const { return telemetry_->isChecked(); }

void LegalAcceptanceDialog::show_document(const legal::LegalDocument& doc) {
    // The reader lives on the stack, so the modal run must end before this method returns. Having
    // the gate as parent keeps the reader above it.
    LegalDocumentDialog reader(doc, this);
    modal_hooks().run_dialog(reader);
}

// Repeats the button's condition because accept can also be called from code, without a click.
// With two boxes and one ticked, 1 differs from 2 and the dialog stays open.
void LegalAcceptanceDialog::accept() {
    if (accepted_documents().size() != boxes_.size()) return;
    QDialog::accept();
}

// Gives null for a key that is not in the catalogue, so callers must check the result.
QCheckBox* LegalAcceptanceDialog::consent_box(const QString& key) const {
    for (const auto& [doc, box] : boxes_) {
        if (doc.key == key) return box;
    }
    return nullptr;
}

QPushButton* LegalAcceptanceDialog::view_button(const QString& key) const {
    for (const auto& [k, button] : views_) {
        if (k == key) return button;
    }
    return nullptr;
}

// Must stay the same condition as in accept; otherwise an enabled button could do nothing when
// clicked.
void LegalAcceptanceDialog::update_continue() {
    continue_->setEnabled(accepted_documents().size() == boxes_.size());
}

// ---- the reader -------------------------------------------------------------------

LegalDocumentDialog::LegalDocumentDialog(const legal::LegalDocument& doc, QWidget* parent, const QString& directory)
    : QDialog(parent), doc_(doc) {
    setObjectName(QStringLiteral("legal_document_dialog"));
    setWindowTitle(doc.title);
    setModal(true);
    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    browser_ = new QTextBrowser(body);
    browser_->setObjectName(QStringLiteral("legal_document_text"));
    // The reader never navigates: every link goes to the system browser.
    browser_->setOpenLinks(false);
    // With both settings off, a click does no more than emit anchorClicked, which the handler
    // below passes to open_url.
    browser_->setOpenExternalLinks(false);
    // The browser's usual flags cover selecting by mouse and following links; the extra flag adds
    // selecting text with the keyboard.
    browser_->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    const QString text = legal::document_text(doc, directory);
    // Empty text is treated as a document that could not be read. The fallback is set as plain
    // text, so nothing in it is taken for Markdown.
    if (text.isEmpty()) {
        browser_->setPlainText(missing_document_text());
    } else {
        browser_->setMarkdown(text);
    }
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { open_url(url.toString(), this); });
    column->addWidget(browser_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, body);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Set before the resize, which Qt keeps within the minimum, so the window opens at no less
    // than 420 by 300.
    setMinimumSize(420, 300);
    resize(resizable_window_size(QSize(700, 620), available_screen_size(this)));
}

}  // namespace kelvara::ui
