#pragma once
// The legal documents' two windows: the acceptance gate shown at start-up
// until every document of the catalogue is accepted at its current version,
// and the read-only reader of one document (rendered Markdown whose links go
// to the system browser, never into the reader).
#include "core/product/legal.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace kelvara::ui {

// The start-up gate: true when the application may start. Shows the gate only
// when a document is outstanding; an acceptance is stored and flushed, a
// refusal stores nothing.
bool ensure_legal_acceptance(QWidget* parent = nullptr);

class LegalAcceptanceDialog : public QDialog {
    Q_OBJECT
public:
    explicit LegalAcceptanceDialog(bool revised = false, bool telemetry_consent = false, QWidget* parent = nullptr);

    // The documents whose box is ticked, in catalogue order.
    std::vector<legal::LegalDocument> accepted_documents() const;
    bool telemetry_consent() const;
    // Opens the reader on `doc` modally; returns after it closes.
    void show_document(const legal::LegalDocument& doc);
    // Closes as accepted only when every required box is ticked.
    void accept() override;

    QPushButton* continue_button() const { return continue_; }
    QCheckBox* consent_box(const QString& key) const;
    QCheckBox* telemetry_box() const { return telemetry_; }
    QPushButton* view_button(const QString& key) const;

private:
    void update_continue();

    std::vector<std::pair<legal::LegalDocument, QCheckBox*>> boxes_;
    std::vector<std::pair<QString, QPushButton*>> views_;
    QCheckBox* telemetry_ = nullptr;
    QPushButton* continue_ = nullptr;
};

class LegalDocumentDialog : public QDialog {
    Q_OBJECT
public:
    // `directory` replaces the legal folder (tests).
    explicit LegalDocumentDialog(const legal::LegalDocument& doc, QWidget* parent = nullptr,
                                 const QString& directory = {});

    const legal::LegalDocument& document() const { return doc_; }
    QTextBrowser* browser() const { return browser_; }

private:
    legal::LegalDocument doc_;
    QTextBrowser* browser_ = nullptr;
};

// The sentence the reader shows for a document it cannot read.
QString missing_document_text();

}  // namespace kelvara::ui
