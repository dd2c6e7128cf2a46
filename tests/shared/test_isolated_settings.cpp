/*
 * Checks that settings objects opened while an IsolatedSettings exists read and write below its
 * own root folder instead of the user's real configuration. One test writes a value, reads it back
 * through another object, then creates a second IsolatedSettings and finds the same names empty.
 * The other covers the default QSettings and the data home variable.
 */
#include "support/isolated_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <cstdlib>
#include <string>

using kelvara::testing::IsolatedSettings;

namespace {

// Accepts the root both with symbolic links resolved and as given, since the settings file may be
// reported in either spelling.
bool is_under(const QString& file, const std::filesystem::path& root) {
    const auto canonical_root = QDir(QString::fromStdString(root.string())).canonicalPath();
    return QFileInfo(file).absoluteFilePath().startsWith(canonical_root) ||
           QFileInfo(file).absoluteFilePath().startsWith(QString::fromStdString(root.string()));
}

}  // namespace

TEST(IsolatedSettings, StoreLivesInItsOwnFolderAndStartsEmpty) {
    IsolatedSettings first;
    {
        QSettings s(QStringLiteral("Kelvara"), QStringLiteral("Kelvara"));
        EXPECT_TRUE(s.allKeys().isEmpty());
        s.setValue(QStringLiteral("workspace/last"), QStringLiteral("/tmp/a.kvws"));
        s.sync();
        EXPECT_EQ(s.status(), QSettings::NoError);
        EXPECT_TRUE(is_under(s.fileName(), first.root())) << s.fileName().toStdString();
        EXPECT_FALSE(s.fileName().startsWith(QDir::homePath() + QStringLiteral("/.config")));
    }
    {
        QSettings again(QStringLiteral("Kelvara"), QStringLiteral("Kelvara"));
        EXPECT_EQ(again.value(QStringLiteral("workspace/last")).toString(), QStringLiteral("/tmp/a.kvws"));
    }
    // The newest instance decides where the same two names lead, even with the first still alive.
    IsolatedSettings second;
    QSettings fresh(QStringLiteral("Kelvara"), QStringLiteral("Kelvara"));
    EXPECT_TRUE(fresh.allKeys().isEmpty());
}

TEST(IsolatedSettings, DefaultStoreAndDataHomeAreIsolated) {
    IsolatedSettings iso;
    QSettings s;  // organisation and application from the application object
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Kelvara"));
    EXPECT_TRUE(is_under(s.fileName(), iso.root())) << s.fileName().toStdString();
    EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), iso.data_home().string());
}
