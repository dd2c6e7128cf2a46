/*
 * Checks how colour schemes are stored, selected and applied to the running application.
 * ThemeStore keeps the user's schemes as one JSON text under a single settings key, while the
 * built-ins stay outside it and cannot be replaced. ThemeManager reads the saved name when it is
 * created, and a selection replaces the application palette, stores the name and then emits
 * theme_changed. Settings, palette and style are shared by the whole process, so the fixture
 * isolates the settings and tests that apply another scheme end by selecting Light.
 */
#include "ui/theme/theme_manager.h"

#include "shared/program/config.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "ui/app/app_settings.h"
#include "ui/theme/control_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

namespace kelvara::ui {
namespace {

using kelvara::testing::IsolatedSettings;
using kelvara::testing::LogCapture;
using Level = kelvara::log::Level;

// All roles except the accent stay Light's, so a test can predict the other colours of the scheme,
// as the Highlight check further down does.
Theme scheme(const QString& name, const QString& accent = "#123456") {
    Theme t = LIGHT_THEME;
    t.name = name;
    t.accent = accent;
    return t;
}

// Returns the raw text without parsing it, so a test can tell an untouched store from one
// rewritten with the same meaning.
QString stored_schemes() {
    return settings()->value(USER_THEMES_KEY).toString();
}

// GoogleTest builds a new fixture for each test, so every test starts with its own settings and an
// empty log.
class ThemeManagerTest : public ::testing::Test {
protected:
    IsolatedSettings fresh_;
    LogCapture capture_;
};

TEST_F(ThemeManagerTest, StartsWithTheSavedSchemeOrLight) {
    struct Case {
        QString saved;
        QString expected;
    };
    // A temporary store is enough, because the schemes live in the settings and not in the object.
    ThemeStore().save_theme(scheme("Ocean"));
    // A name that is deleted, empty or in the wrong case selects Light. "dark" is not taken for
    // "Dark".
    const Case cases[] = {{"Dark", "Dark"}, {"Ocean", "Ocean"}, {"Deleted", "Light"}, {"", "Light"}, {"dark", "Light"}};
    for (const auto& c : cases) {
        app_settings::set_theme(c.saved);
        // The manager is created after the name is set, since it picks its scheme on construction
        // and apply_saved() is not called here.
        ThemeManager manager;
        EXPECT_EQ(manager.current_name(), c.expected) << c.saved.toStdString();
    }
    app_settings::set_theme("Ocean");
    EXPECT_EQ(ThemeManager().current_theme(), scheme("Ocean"));
}

TEST_F(ThemeManagerTest, StoreKeepsInsertionOrderAndRefusesBuiltIns) {
    ThemeStore store;
    EXPECT_TRUE(store.save_theme(scheme("Zeta")));
    EXPECT_TRUE(store.save_theme(scheme("Alpha")));
    // Saving under an existing name replaces the entry where it stands. Zeta stays ahead of Alpha,
    // so the order is neither alphabetical nor that of the last save.
    EXPECT_TRUE(store.save_theme(scheme("Zeta", "#654321")));  // keeps its place
    EXPECT_FALSE(store.save_theme(scheme("Light")));
    EXPECT_TRUE(capture_.contains("ui.theme", Level::Warning, "Refusing to overwrite built-in theme 'Light'"));
    EXPECT_EQ(ThemeManager().available_themes(), (QStringList{"Dark", "Light", "Zeta", "Alpha"}));
    EXPECT_EQ(store.user_themes().front().accent, "#654321");
    EXPECT_EQ(store.all_themes().at(1), LIGHT_THEME);

    // A built-in and an unknown name both give false, so the result says only whether something
    // was deleted.
    EXPECT_FALSE(store.delete_theme("Dark"));
    EXPECT_FALSE(store.delete_theme("Nobody"));
    EXPECT_TRUE(store.delete_theme("Zeta"));
    EXPECT_EQ(ThemeManager().available_themes(), (QStringList{"Dark", "Light", "Alpha"}));
}

TEST_F(ThemeManagerTest, StoredEntriesAreReadTolerantly) {
    // The text is written directly because save_theme would refuse the "Dark" entry. Reading skips
    // that entry, so two schemes remain out of three and "Dark" still finds the built-in.
    settings()->setValue(USER_THEMES_KEY,
                         R"({"Dark": {"background": "#ff0000"},)"
                         R"( "Old": {"name": "Old", "accent": "#abcdef", "curve_palette": []},)"
                         R"( "Renamed": {"name": "Other"}})");
    ThemeStore store;
    const auto users = store.user_themes();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].name, "Old");
    EXPECT_EQ(users[0].accent, "#abcdef");
    EXPECT_EQ(users[0].instrument_border, "#343940");  // Dark's value fills a missing role
    EXPECT_EQ(users[0].curve_palette, DARK_THEME.curve_palette);
    EXPECT_EQ(users[1].name, "Renamed");  // the key names the scheme
    EXPECT_EQ(*store.find("Dark"), DARK_THEME);
}

TEST_F(ThemeManagerTest, MalformedStoreKeepsBuiltInsAndItsText) {
    struct Case {
        const char* text;
        const char* reason_start;
    };
    const Case cases[] = {
        {"{not json", "Could not read colour schemes: "},
        {R"({"Mine": 5})", "Could not read colour schemes: the entry 'Mine' is not an object"},
        {R"(["Mine"])", "Could not read colour schemes: the stored value is not a JSON object"},
    };
    for (const auto& c : cases) {
        // Each case gets settings of its own, so the scheme saved at the end of one round is not
        // there in the next.
        IsolatedSettings isolated;
        capture_.clear();
        settings()->setValue(USER_THEMES_KEY, c.text);
        ThemeManager manager;
        EXPECT_EQ(manager.available_themes(), (QStringList{"Dark", "Light"})) << c.text;
        const auto warnings = capture_.messages("ui.theme", Level::Warning);
        ASSERT_FALSE(warnings.empty()) << c.text;
        // rfind with position 0 tests for a prefix. Only the start is compared, because the first
        // message goes on with a reason that the test does not fix.
        EXPECT_EQ(warnings.front().rfind(c.reason_start, 0), 0u) << warnings.front();
        EXPECT_FALSE(manager.delete_scheme("Mine")) << c.text;
        // Deleting must not write when the store cannot be read. Treating it as empty and saving
        // that would wipe text the user might still repair.
        EXPECT_EQ(stored_schemes(), c.text);
        manager.save_scheme(scheme("New"));
        EXPECT_EQ(manager.available_themes(), (QStringList{"Dark", "Light", "New"})) << c.text;
    }
}

TEST_F(ThemeManagerTest, SetThemeInstallsPersistsAndAnnounces) {
    // The saved name matches no scheme, so the manager shows Light. The check after apply_saved()
    // makes sure this fallback is not written over the saved name.
    app_settings::set_theme("Deleted");
    ThemeManager manager;
    QSignalSpy spy(&manager, &ThemeManager::theme_changed);
    manager.apply_saved();  // installs without persisting or announcing
    ASSERT_NE(qobject_cast<ThemedControlStyle*>(QApplication::style()), nullptr);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#f6f5f4"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(app_settings::theme(), "Deleted");

    QColor window_seen;
    // The palette is read inside the slot, because reading it after set_theme() returns could not
    // show whether it was replaced before or after the signal.
    QObject::connect(&manager, &ThemeManager::theme_changed, &manager,
            [&window_seen] { window_seen = QApplication::palette().color(QPalette::Window); });
    // Taken once the style is installed, so that the comparison below shows a change of scheme
    // keeps the same style object.
    QStyle* style = QApplication::style();

    manager.set_theme("Dark");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<Theme>(), DARK_THEME);
    EXPECT_EQ(window_seen, QColor("#363b42"));  // palette replaced before the signal
    EXPECT_EQ(app_settings::theme(), "Dark");
    EXPECT_EQ(QApplication::style(), style);  // the style is installed once
    EXPECT_TRUE(capture_.contains("ui.theme", Level::Info, "Theme changed to 'Dark'"));

    // Selecting the built-in already in use does nothing, and an unknown name only logs a warning.
    // Neither emits the signal, so the count stays at 1 and Dark stays current.
    manager.set_theme("Dark");  // the current built-in again
    manager.set_theme("Nope");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(capture_.contains("ui.theme", Level::Warning, "set_theme: unknown theme 'Nope'"));
    EXPECT_EQ(manager.current_name(), "Dark");
    EXPECT_EQ(manager.color(u"accent"), QColor("#32dff0"));
    // The palette belongs to the application and would otherwise stay dark for the tests that
    // follow.
    manager.set_theme("Light");
}

TEST_F(ThemeManagerTest, UserSchemesAreAppliedAgainOnEverySelection) {
    ThemeManager manager;
    manager.save_scheme(scheme("Ocean"));
    QSignalSpy spy(&manager, &ThemeManager::theme_changed);
    manager.set_theme("Ocean");
    // Unlike a built-in, a user scheme is applied and announced even when it is already current.
    // Its colours can change under the same name, so an equal name does not prove that nothing
    // changed.
    manager.set_theme("Ocean");
    EXPECT_EQ(spy.count(), 2);
    manager.set_theme("Light");
}

TEST_F(ThemeManagerTest, SaveSchemeStoresPersistsAndAnnounces) {
    ThemeManager manager;
    QSignalSpy spy(&manager, &ThemeManager::theme_changed);
    // The clash is found before anything happens: no signal, and the store stays empty.
    manager.save_scheme(scheme("Light"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(capture_.contains("ui.theme", Level::Warning, "save_scheme: 'Light' clashes with a built-in"));
    EXPECT_TRUE(stored_schemes().isEmpty());

    manager.save_scheme(scheme("Ocean", "#0000ff"));
    // Saving also selects the scheme, so one call stores it, makes it current, records its name
    // and announces it once.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(manager.current_name(), "Ocean");
    EXPECT_EQ(app_settings::theme(), "Ocean");
    // The highlight comes from accent_selected, not from the accent. The blue accent therefore
    // leaves it at the value copied from Light.
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(LIGHT_THEME.accent_selected));
    EXPECT_TRUE(capture_.contains("ui.theme", Level::Info, "Colour scheme 'Ocean' saved"));
    manager.set_theme("Light");
}

TEST_F(ThemeManagerTest, DeletingTheActiveSchemeFallsBackToLight) {
    ThemeManager manager;
    manager.save_scheme(scheme("Ocean"));
    // Each save selects its scheme, so Forest is the active one from here on and Ocean can be
    // deleted without a signal.
    manager.save_scheme(scheme("Forest"));
    QSignalSpy spy(&manager, &ThemeManager::theme_changed);

    EXPECT_TRUE(manager.delete_scheme("Ocean"));  // not the active one
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(manager.current_name(), "Forest");
    EXPECT_TRUE(capture_.contains("ui.theme", Level::Info, "Colour scheme 'Ocean' deleted"));

    // Deleting the active scheme selects Light, announces it once and stores the new name, so the
    // next start does not look for a scheme that is gone.
    EXPECT_TRUE(manager.delete_scheme("Forest"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(manager.current_name(), "Light");
    EXPECT_EQ(app_settings::theme(), "Light");
    EXPECT_FALSE(manager.delete_scheme("Dark"));
    EXPECT_FALSE(manager.delete_scheme("Forest"));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ThemeManagerTest, WorkingPreviewIsNotPersisted) {
    app_settings::set_theme("Dark");
    ThemeManager manager;
    QSignalSpy spy(&manager, &ThemeManager::theme_changed);
    Theme preview = DARK_THEME;
    preview.background = "#101010";
    // A working scheme reaches the palette and the listeners like a selected one, but it is
    // neither stored nor logged. It still carries the name "Dark", which matters for the last
    // step.
    manager.apply_working(preview);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#101010"));
    EXPECT_EQ(app_settings::theme(), "Dark");
    EXPECT_TRUE(capture_.records_of("ui.theme").empty());
    // A new manager stands for the next start: it sees only the settings, so it finds Dark without
    // the preview's background.
    EXPECT_EQ(ThemeManager().current_theme(), DARK_THEME);  // what the next start shows

    // The name already matches, yet the selection is not skipped, because the preview's colours
    // differ from the built-in's. A check on the name alone would leave the preview on screen.
    manager.set_theme("Dark");  // reverting to the built-in applies it again
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#363b42"));
    manager.set_theme("Light");
}

}  // namespace
}  // namespace kelvara::ui
