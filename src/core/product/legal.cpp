/*
 * Looks up the legal documents, reads their text from disk and works out which still need the
 * user's acceptance. needs_acceptance rests on outstanding_documents, which compares the versions
 * in an Acceptance record with those in the catalogue. Nothing here changes that record;
 * acceptance_timestamp only supplies the text for its time.
 */
#include "core/product/legal.h"

#include "shared/program/log.h"
#include "shared/program/resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace kelvara::legal {
namespace {

const auto log = kelvara::log::get_logger("core.legal");

// Shipped documents are a few pages of text; anything far larger is not one.
constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;

}  // namespace

QString Acceptance::accepted_version(const QString& key) const {
    const auto it = versions.find(key);
    return it == versions.end() ? QString() : it->second;
}

UnknownDocument::UnknownDocument(const QString& key) : LookupError("No legal document '" + key.toStdString() + "'") {}

const LegalDocument& document(const QString& key) {
    for (const auto& doc : DOCUMENTS) {
        // The reference points into the DOCUMENTS list, so it stays valid while the program runs.
        if (doc.key == key) return doc;
    }
    throw UnknownDocument(key);
}

QString legal_dir() {
    return QString::fromStdString(resource_path({"legal"}).string());
}

QString document_path(const LegalDocument& doc, const QString& directory) {
    return QDir(directory.isEmpty() ? legal_dir() : directory).filePath(doc.filename);
}

QString document_text(const LegalDocument& doc, const QString& directory) {
    const QString path = document_path(doc, directory);
    const auto fail = [&path](const QString& error) {
        log.warning("Could not read legal document {}: {}", path.toStdString(), error.toStdString());
        return QString();
    };
    // A missing file passes both tests and fails at open, which supplies Qt's own error text for
    // the warning.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) return fail(QStringLiteral("not a regular file"));
    if (info.exists() && info.size() > kMaxDocumentBytes) return fail(QStringLiteral("file is too large"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    // Reads one byte past the limit, up to 16777217 bytes, so that a file that grew after the size
    // check is still noticed.
    const QByteArray bytes = file.read(kMaxDocumentBytes + 1);
    if (file.error() != QFileDevice::NoError) return fail(file.errorString());
    if (bytes.size() > kMaxDocumentBytes) return fail(QStringLiteral("file is too large"));
    return QString::fromUtf8(bytes);
}

std::vector<LegalDocument> outstanding_documents(const Acceptance& state,
                                                 const std::vector<LegalDocument>& documents) {
    std::vector<LegalDocument> outstanding;
    for (const auto& doc : documents) {
        // Versions are compared as plain text, with no ordering. A document never accepted gives
        // empty text, which differs from "1.0".
        if (state.accepted_version(doc.key) != doc.version) outstanding.push_back(doc);
    }
    return outstanding;
}

bool needs_acceptance(const Acceptance& state, const std::vector<LegalDocument>& documents) {
    return !outstanding_documents(state, documents).empty();
}

QString format_acceptance_timestamp(const QDateTime& moment) {
    // 10:30:05.900 at +01:00 on 14 March 2025 becomes "2025-03-14T09:30:05+00:00".
    const QDateTime utc = moment.toUTC();
    // Qt may write a zero offset as "Z"; the record always carries "+00:00".
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("+00:00");
}

QString acceptance_timestamp() {
    return format_acceptance_timestamp(QDateTime::currentDateTimeUtc());
}

}  // namespace kelvara::legal
