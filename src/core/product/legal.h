#pragma once
// The legal documents the user agrees to, at which version each ships, and
// whether an acceptance is still owed. Publishing a revised document is
// editing its text and raising its version here; the settings keys, the
// acceptance dialog and the Help menu are all written in terms of this list.
// No storage access: the stored record is read and written by the settings
// layer of the user interface.
#include "shared/program/errors.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <vector>

namespace kelvara::legal {

struct LegalDocument {
    QString key;            // names the settings key, the Help action and the check box
    QString title;
    QString filename;       // a file in the legal folder
    QString version;
    QString consent_label;  // label of the acceptance check box

    bool operator==(const LegalDocument&) const = default;
};

inline const LegalDocument EULA{"eula", "End User License Agreement", "EULA.md", "1.0",
                                "I accept the End User License Agreement"};
inline const LegalDocument PRIVACY_POLICY{"privacy_policy", "Privacy Policy", "privacy_policy.md", "1.0",
                                          "I acknowledge the Privacy Policy"};
// The catalogue, in the order the documents are shown.
inline const std::vector<LegalDocument> DOCUMENTS{EULA, PRIVACY_POLICY};

// What was recorded when the user accepted.
struct Acceptance {
    std::map<QString, QString> versions;  // document key -> accepted version; missing or empty = never
    QString accepted_at;                  // ISO 8601 UTC, whole seconds; empty = never
    bool telemetry_consent = false;

    // The accepted version of the document with that key, or empty text.
    QString accepted_version(const QString& key) const;
    QString eula_version() const { return accepted_version(EULA.key); }
    QString privacy_policy_version() const { return accepted_version(PRIVACY_POLICY.key); }

    bool operator==(const Acceptance&) const = default;
};

// A key the catalogue does not list.
class UnknownDocument : public LookupError {
public:
    explicit UnknownDocument(const QString& key);
};

// The catalogue entry with that key; throws UnknownDocument for any other key.
const LegalDocument& document(const QString& key);

// The folder the documents ship in: "legal" under the installation root.
QString legal_dir();

// The document's file under `directory`, or under the legal folder when empty.
QString document_path(const LegalDocument& doc, const QString& directory = {});

// The document's text as shipped (UTF-8), or empty text, with the warning
// "Could not read legal document {path}: {error}", when the file cannot be
// read. Never throws: the program must start on an incomplete installation.
QString document_text(const LegalDocument& doc, const QString& directory = {});

// The documents still owing an acceptance, in catalogue order: every one whose
// accepted version differs from the catalogue's (never accepted, older or newer).
std::vector<LegalDocument> outstanding_documents(const Acceptance& state,
                                                 const std::vector<LegalDocument>& documents = DOCUMENTS);
bool needs_acceptance(const Acceptance& state, const std::vector<LegalDocument>& documents = DOCUMENTS);

// The current time as the record writes it, e.g. "2025-03-14T09:30:05+00:00".
QString acceptance_timestamp();
// `moment` in that form: converted to UTC, fractional seconds dropped.
QString format_acceptance_timestamp(const QDateTime& moment);

}  // namespace kelvara::legal
