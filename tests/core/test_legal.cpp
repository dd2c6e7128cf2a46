/*
 * Checks the catalogue of legal documents, the record of which versions a user accepted, and the
 * reading of the document files. A document is outstanding until the record holds its key with
 * exactly the catalogue's version, and needs_acceptance must agree with that list. File tests pass
 * their own folder in place of the installed one and read the warnings from a log capture. The
 * last test pins the text form of acceptance times.
 */
#include "core/product/legal.h"

#include "shared/program/resources.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>

#include <sys/stat.h>

namespace kelvara::legal {
namespace {

// Keeps the order of the documents, so comparing the result checks the order as well as the
// content.
std::vector<QString> keys(const std::vector<LegalDocument>& docs) {
    std::vector<QString> out;
    for (const auto& d : docs) out.push_back(d.key);
    return out;
}

TEST(LegalCatalogue, ListsEulaThenPrivacyPolicy) {
    EXPECT_EQ(keys(DOCUMENTS), (std::vector<QString>{"eula", "privacy_policy"}));
    EXPECT_EQ(document("eula"), EULA);
    EXPECT_EQ(document("eula").filename, "EULA.md");
    EXPECT_EQ(document("privacy_policy").consent_label, "I acknowledge the Privacy Policy");
    EXPECT_THROW(document("cookie_policy"), UnknownDocument);
    // Keys match by exact case: the upper-case form of a known key is refused too. EXPECT_THROW
    // also accepts types derived from the one it names.
    EXPECT_THROW(document("EULA"), LookupError);
}

TEST(LegalCatalogue, OutstandingDocumentsByExactVersion) {
    struct Case {
        const char* what;
        Acceptance state;
        std::vector<QString> outstanding;
    };
    // Versions are compared as text, with no notion of older or newer: "1.1", "0.9", "1" and "1.0
    // " with a trailing space all leave a document outstanding when the catalogue says "1.0". The
    // rows rely on both catalogue versions being "1.0" and have to change with them. The last
    // member, telemetry, has no effect on the result.
    const Case cases[] = {
        {"empty record", {}, {"eula", "privacy_policy"}},
        {"both current, telemetry off", {{{"eula", "1.0"}, {"privacy_policy", "1.0"}}, "x", false}, {}},
        {"both current, telemetry on", {{{"eula", "1.0"}, {"privacy_policy", "1.0"}}, "x", true}, {}},
        {"privacy policy never accepted", {{{"eula", "1.0"}}, "x", false}, {"privacy_policy"}},
        {"older version", {{{"eula", "0.9"}, {"privacy_policy", "1.0"}}, "x", false}, {"eula"}},
        {"newer version", {{{"eula", "1.0"}, {"privacy_policy", "1.1"}}, "x", false}, {"privacy_policy"}},
        {"empty version text", {{{"eula", ""}, {"privacy_policy", "1.0"}}, "x", false}, {"eula"}},
        {"not an exact text", {{{"eula", "1.0 "}, {"privacy_policy", "1"}}, "x", false}, {"eula", "privacy_policy"}},
        {"unknown key changes nothing",
         {{{"eula", "1.0"}, {"privacy_policy", "1.0"}, {"cookie_policy", "3.0"}}, "x", false},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys(outstanding_documents(c.state)), c.outstanding) << c.what;
        EXPECT_EQ(needs_acceptance(c.state), !c.outstanding.empty()) << c.what;
    }
    const Acceptance eula_only{{{"eula", "1.0"}}, "x", false};
    EXPECT_EQ(eula_only.eula_version(), "1.0");
    EXPECT_EQ(eula_only.privacy_policy_version(), "");
    // A revised catalogue asks again for the revision only.
    LegalDocument revised = PRIVACY_POLICY;
    // Only this copy changes. Passed as the second argument, the list replaces the default
    // catalogue: the EULA still matches "1.0", while "1.0" no longer matches "2.0".
    revised.version = "2.0";
    const Acceptance current{{{"eula", "1.0"}, {"privacy_policy", "1.0"}}, "x", false};
    EXPECT_EQ(keys(outstanding_documents(current, {EULA, revised})), (std::vector<QString>{"privacy_policy"}));
}

TEST(LegalCatalogue, DocumentTextReadsUtf8AndNeverThrows) {
    kelvara::testing::TempDir dir;
    // The bytes c3 a9 are one accented letter in UTF-8, so reading the file as Latin-1 would give
    // two characters for each.
    dir.write("EULA.md", "# Licence \xc3\xa9t\xc3\xa9\n");
    const QString folder = QString::fromStdString(dir.path().string());
    EXPECT_EQ(document_path(EULA, folder), QDir(folder).filePath("EULA.md"));
    EXPECT_EQ(document_text(EULA, folder), QString::fromUtf8("# Licence \xc3\xa9t\xc3\xa9\n"));

    kelvara::testing::LogCapture capture;
    // This file was never written, so the read fails. The comparison holds for a null and for an
    // empty string alike.
    EXPECT_EQ(document_text(PRIVACY_POLICY, folder), QString());
    const auto warnings = capture.messages("core.legal", log::Level::Warning);
    // ASSERT stops the test here if nothing was logged, as the lines below index the first
    // warning.
    ASSERT_EQ(warnings.size(), 1u);
    const std::string prefix = "Could not read legal document " + (dir.path() / "privacy_policy.md").string() + ": ";
    EXPECT_EQ(warnings[0].rfind(prefix, 0), 0u) << warnings[0];
    EXPECT_GT(warnings[0].size(), prefix.size()) << "the reason is missing";
}

TEST(LegalCatalogue, DocumentsLieInTheLegalFolderOfTheInstallation) {
    const QString expected = QString::fromStdString((resource_root() / "legal" / "EULA.md").string());
    EXPECT_EQ(QDir::cleanPath(document_path(EULA)), QDir::cleanPath(expected));
    EXPECT_EQ(QDir::cleanPath(legal_dir()), QDir::cleanPath(QString::fromStdString((resource_root() / "legal").string())));
}

TEST(LegalCatalogue, DocumentThatIsNotARegularFileReadsEmpty) {
    kelvara::testing::TempDir dir;
    std::filesystem::create_directory(dir.file("EULA.md"));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A reader
    // that opens the file without first checking its kind would hang the test instead of failing
    // it.
    ASSERT_EQ(::mkfifo(dir.file("privacy_policy.md").c_str(), 0600), 0);
    const QString folder = QString::fromStdString(dir.path().string());
    kelvara::testing::LogCapture capture;
    EXPECT_EQ(document_text(EULA, folder), QString());
    EXPECT_EQ(document_text(PRIVACY_POLICY, folder), QString());  // must not block on the pipe
    EXPECT_EQ(capture.messages("core.legal", log::Level::Warning).size(), 2u);
}

TEST(LegalCatalogue, TimestampIsUtcWholeSecondsWithNumericOffset) {
    const QDateTime utc(QDate(2025, 3, 14), QTime(9, 30, 5, 750), Qt::UTC);
    // The 750 milliseconds are cut off, not rounded up to 06.
    EXPECT_EQ(format_acceptance_timestamp(utc), "2025-03-14T09:30:05+00:00");
    const QDateTime plus_two(QDate(2025, 3, 14), QTime(11, 30, 5), QTimeZone(2 * 3600));
    // 11:30:05 at two hours ahead of UTC is 09:30:05 in UTC; the offset is converted, not printed.
    EXPECT_EQ(format_acceptance_timestamp(plus_two), "2025-03-14T09:30:05+00:00");

    const QString now = acceptance_timestamp();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$)").match(now).hasMatch())
        << now.toStdString();
    const QDateTime parsed = QDateTime::fromString(now, Qt::ISODate);
    ASSERT_TRUE(parsed.isValid());
    // Cutting off the fraction alone can put the stamp almost a second behind the clock; the rest
    // of the margin allows for a slow run.
    EXPECT_LE(std::abs(parsed.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

}  // namespace
}  // namespace kelvara::legal
