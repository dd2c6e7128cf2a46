/*
 * Exercises the persistent settings: where the store lives, how an earlier store is carried over,
 * and the recent-file lists kept in it as JSON text. An IsolatedSettings has to exist before
 * settings() or AppConfig is used, so that the tests read and write under its folder. Separate
 * AppConfig objects show the same data because it goes through the store, which is why some checks
 * use a fresh one.
 */
#include "shared/program/config.h"
#include "support/isolated_settings.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <string>
#include <vector>

using namespace kelvara;
using kelvara::testing::IsolatedSettings;

namespace {

using List = std::vector<std::string>;

TEST(Settings, AddressTheKelvaraStoreInTheIsolatedFolder) {
    IsolatedSettings iso;
    auto s = settings();
    EXPECT_EQ(s->organizationName(), "Kelvara");
    EXPECT_EQ(s->applicationName(), "Kelvara");
    EXPECT_EQ(s->format(), QSettings::NativeFormat);
    EXPECT_TRUE(s->fileName().startsWith(QString::fromStdString(iso.root().string()))) << s->fileName().toStdString();
    s->setValue("a/b", 3);
    s->sync();
    EXPECT_EQ(settings()->value("a/b").toInt(), 3);  // another handle sees the same data
}

// Stores one entry more than keys, because the recent list is added: fill_legacy(4) leaves 5. The
// sync writes them out before the migration opens the same store.
void fill_legacy(int keys) {
    QSettings legacy(QSettings::NativeFormat, QSettings::UserScope, "Ondrel", "Ondrel");
    for (int i = 0; i < keys; ++i) legacy.setValue(QString("group/key%1").arg(i), i);
    legacy.setValue("workspace/recent", R"(["/w/a.json"])");
    legacy.sync();
}

TEST(MigrateLegacySettings, CopiesIntoAnEmptyStoreOnly) {
    {
        IsolatedSettings iso;
        fill_legacy(4);
        EXPECT_EQ(migrate_legacy_settings(), 5);
        auto s = settings();
        EXPECT_EQ(s->value("group/key3").toInt(), 3);
        EXPECT_EQ(AppConfig().recent_workspaces(), List{"/w/a.json"});
        QSettings legacy(QSettings::NativeFormat, QSettings::UserScope, "Ondrel", "Ondrel");
        EXPECT_EQ(legacy.allKeys().size(), 5);  // the earlier store stays
        EXPECT_EQ(migrate_legacy_settings(), 0);  // now the store holds keys
    }
    {
        IsolatedSettings iso;
        fill_legacy(20);
        // A single key in the current store is enough to block the copy, so old and new settings
        // are not mixed.
        settings()->setValue("only/one", "x");
        EXPECT_EQ(migrate_legacy_settings(), 0);
        auto s = settings();
        EXPECT_EQ(s->allKeys(), QStringList{"only/one"});
    }
    {
        IsolatedSettings iso;  // nothing to port
        EXPECT_EQ(migrate_legacy_settings(), 0);
        EXPECT_TRUE(settings()->allKeys().isEmpty());
    }
}

TEST(RecentLists, ReadingToleratesWhateverIsStored) {
    // Stored text that is not a JSON array yields an empty list; inside an array, non-strings and
    // empty strings are skipped. Repeats survive reading, since they are removed on writing.
    const std::vector<std::pair<QString, List>> cases{
        {"", {}},
        {"not json", {}},
        {R"({"a": 1})", {}},
        {R"("/a.elf")", {}},
        {R"(["/a.elf", 3, "", "/b.elf"])", {"/a.elf", "/b.elf"}},
        {R"(["/a.elf", null, ["/x"], "/a.elf"])", {"/a.elf", "/a.elf"}},
        {R"(["caf\u00e9.elf"])", {"caf\xc3\xa9.elf"}},
    };
    for (const auto& [stored, list] : cases) EXPECT_EQ(parse_recent_list(stored), list) << stored.toStdString();

    IsolatedSettings iso;
    settings()->setValue("elf/recent", R"(["/a.elf", 3, "", "/b.elf"])");
    EXPECT_EQ(AppConfig().recent_elfs(), (List{"/a.elf", "/b.elf"}));
    settings()->setValue("elf/recent", "[broken");
    EXPECT_EQ(AppConfig().recent_elfs(), List{});
}

TEST(RecentLists, WritingDropsEmptiesAndRepeatsAndKeepsTen) {
    EXPECT_EQ(encode_recent_list({"/a", "", "/b", "/a", "/c"}, 10), R"(["/a", "/b", "/c"])");
    EXPECT_EQ(encode_recent_list({}, 10), "[]");
    EXPECT_EQ(encode_recent_list({"C:\\w \"x\".json", "caf\xc3\xa9", "\xf0\x9f\x98\x80"}, 10),
              R"(["C:\\w \"x\".json", "caf\u00e9", "\ud83d\ude00"])");
    List many;
    for (int i = 0; i < 15; ++i) many.push_back("/p" + std::to_string(i));
    const auto kept = parse_recent_list(encode_recent_list(many, 10));
    // The limit cuts from the end, so /p0 to /p9 stay; a list therefore has to be passed with its
    // most important entries first.
    EXPECT_EQ(kept, List(many.begin(), many.begin() + 10));
    // Round trip of the awkward texts.
    EXPECT_EQ(parse_recent_list(encode_recent_list({"C:\\w \"x\".json", "caf\xc3\xa9", "\xf0\x9f\x98\x80"}, 10)),
              (List{"C:\\w \"x\".json", "caf\xc3\xa9", "\xf0\x9f\x98\x80"}));
}

TEST(AppConfigStore, PushDropClearAndLastWorkspace) {
    IsolatedSettings iso;
    AppConfig cfg;
    EXPECT_EQ(cfg.last_workspace(), "");
    cfg.set_last_workspace("/w/last.json");
    // A new object sees the value, so it was written to the store and not just held in cfg.
    EXPECT_EQ(AppConfig().last_workspace(), "/w/last.json");
    EXPECT_EQ(settings()->value("workspace/last").toString(), "/w/last.json");

    cfg.set_recent_workspaces({"/1", "/2", "/3", "/4"});
    cfg.push_recent_workspace("/3");  // third moves to the front, length unchanged
    EXPECT_EQ(cfg.recent_workspaces(), (List{"/3", "/1", "/2", "/4"}));
    // An empty path is ignored instead of taking a slot.
    cfg.push_recent_workspace("");
    EXPECT_EQ(cfg.recent_workspaces().size(), 4u);
    cfg.drop_recent_workspace("/1");
    EXPECT_EQ(cfg.recent_workspaces(), (List{"/3", "/2", "/4"}));
    cfg.drop_recent_workspace("/absent");
    EXPECT_EQ(cfg.recent_workspaces(), (List{"/3", "/2", "/4"}));
    EXPECT_EQ(settings()->value("workspace/recent").toString(), R"(["/3", "/2", "/4"])");
    cfg.clear_recent_workspaces();
    EXPECT_EQ(cfg.recent_workspaces(), List{});

    // A push goes to the front, so after /e0 to /e10 the list runs from /e10 down to /e1.
    for (int i = 0; i < 11; ++i) cfg.push_recent_elf("/e" + std::to_string(i));
    const auto elfs = cfg.recent_elfs();
    ASSERT_EQ(elfs.size(), 10u);
    EXPECT_EQ(elfs.front(), "/e10");
    EXPECT_EQ(elfs.back(), "/e1");  // the eleventh distinct path pushed the oldest out
    cfg.drop_recent_elf("/e5");
    EXPECT_EQ(cfg.recent_elfs().size(), 9u);
    cfg.clear_recent_elfs();
    EXPECT_TRUE(AppConfig().recent_elfs().empty());
    EXPECT_TRUE(cfg.recent_workspaces().empty());  // the lists are separate
}

}  // namespace
