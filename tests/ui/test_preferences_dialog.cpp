// The Preferences dialog: values in, clamped and chosen values out, the
// captures folder rules and the number preview.
#include "ui/dialogs/preferences/preferences_dialog.h"

#include "core/packs/cmsis_packs.h"
#include "support/isolated_settings.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kelvara::ui {
namespace {

// Every value here already fits its control, so a dialog can hand the set back exactly. The zoom
// factor has one decimal, the follow window three, the history none, and the paths have no outer
// spaces for the dialog to trim. A value outside those limits, such as a zoom of 2.55, would make
// the round-trip test below fail through rounding alone.
PreferencesValues custom_values() {
    PreferencesValues v;
    v.wheel_zoom_factor = 2.5;
    v.clear_plots_on_start = false;
    v.acquisition_scope = "all";
    v.follow_window_s = 12.345;
    v.history_seconds = 1200;
    v.dashboard_hover_ms = 650;
    v.captures_dir = "/data/captures";
    v.captures_by_date = true;
    v.captures_by_workspace = true;
    v.capture_gap_mode = "glued";
    v.export_include_cursor = true;
    v.number_format_mode = "scientific";
    v.number_format_decimals = 3;
    v.telemetry_consent = true;
    v.pack_mirror_folder = "/srv/pack-mirror";
    // The two adapters cover both script forms: text held in the entry itself, and paths to files.
    // Only the second also sets a target, a transport and a speed, so the first shows that unset
    // fields survive as well.
    DebugAdapter lines;
    lines.id = "adapter-1234abcd";
    lines.name = "Bench";
    lines.adapter = AdapterScript::lines("adapter driver cmsis-dap\ntransport select swd\n");
    DebugAdapter files;
    files.id = "adapter-5678ef00";
    files.name = "Rig";
    files.adapter = AdapterScript::file("/etc/openocd/rig.cfg");
    files.target = AdapterScript::file("/etc/openocd/board.cfg");
    files.transport = "hla_swd";
    files.speed_khz = 1800;
    v.debug_adapters = {lines, files};
    return v;
}

TEST(PreferencesDialog, ValuesComeBackUnchangedWhenNothingIsEdited) {
    // The braced list keeps both sets alive for the whole loop, so holding them by reference is
    // sound. Each set gets a dialog of its own, so nothing carries over from the defaults to the
    // custom values.
    for (const PreferencesValues& v : {PreferencesValues{}, custom_values()}) {
        PreferencesDialog dialog(v);
        EXPECT_EQ(dialog.values(), v);
        EXPECT_EQ(dialog.windowTitle(), "Preferences");
        EXPECT_TRUE(dialog.findChildren<EdgeResizer*>().isEmpty());
    }
}

// Numbers outside a control's range move to its nearest limit: a zoom of 80 becomes 50, a hover
// delay of 5 becomes 200 and 40 decimals become 15. Text that matches no choice falls back to a
// listed one. An unedited dialog can therefore return values that differ from those it was given.
TEST(PreferencesDialog, OutOfRangeAndUnknownValuesOpenAsTheControlsAllow) {
    PreferencesValues v;
    v.wheel_zoom_factor = 80;
    v.follow_window_s = 0;
    v.history_seconds = 0;
    v.dashboard_hover_ms = 5;
    v.acquisition_scope = "everything";
    v.capture_gap_mode = "";
    v.number_format_mode = "hex";
    v.number_format_decimals = 40;
    PreferencesDialog dialog(v);
    EXPECT_EQ(dialog.wheel_zoom_factor(), 50.0);
    EXPECT_EQ(dialog.follow_window_s(), 0.0);
    // Zero is a valid setting in this box and in the history box. Each shows words instead of the
    // number, while its getter still returns 0.
    EXPECT_EQ(dialog.follow_window_box()->text(), "Whole run");
    EXPECT_EQ(dialog.history_seconds(), 0.0);
    EXPECT_EQ(dialog.history_box()->text(), "Unlimited");
    EXPECT_EQ(dialog.dashboard_hover_ms(), 200);
    // Both the visible entry and the reported key are checked, because the unknown text must not
    // survive behind the combo box. If it did, accepting the dialog would store "everything"
    // again.
    EXPECT_EQ(dialog.scope_combo()->currentText(), "Only variables used by an active widget");
    EXPECT_EQ(dialog.acquisition_scope(), "widgets");
    EXPECT_EQ(dialog.capture_gap_mode(), "real");
    EXPECT_EQ(dialog.number_mode_combo()->currentText(), "Automatic");
    EXPECT_EQ(dialog.number_format_mode(), "auto");
    EXPECT_EQ(dialog.number_format_decimals(), 15);
}

// Rounding happens when the value enters the box, without any edit. 1.26 becomes 1.3 at one
// decimal, 2.00049 becomes 2.000 at three, and 90.4 becomes 90 at none.
TEST(PreferencesDialog, SpinBoxesRoundToTheirDecimals) {
    PreferencesValues v;
    v.wheel_zoom_factor = 1.26;
    v.follow_window_s = 2.00049;
    v.history_seconds = 90.4;
    PreferencesDialog dialog(v);
    EXPECT_DOUBLE_EQ(dialog.wheel_zoom_factor(), 1.3);
    EXPECT_DOUBLE_EQ(dialog.follow_window_s(), 2.0);
    EXPECT_DOUBLE_EQ(dialog.history_seconds(), 90.0);
}

// The drop-down decides whether the path counts. With the default entry chosen, the field and the
// browse button are disabled and the reported folder is empty, whatever text the field still
// holds.
TEST(PreferencesDialog, CapturesFolderFollowsTheDropDown) {
    PreferencesDialog defaults(PreferencesValues{});
    EXPECT_EQ(defaults.captures_combo()->currentText(), "Default (captures folder)");
    EXPECT_FALSE(defaults.captures_field()->isEnabled());
    EXPECT_FALSE(defaults.browse_button()->isEnabled());
    EXPECT_EQ(defaults.captures_field()->placeholderText(), "Default (captures folder)");

    PreferencesDialog dialog(custom_values());
    EXPECT_EQ(dialog.captures_combo()->currentText(), "User selected folder");
    EXPECT_TRUE(dialog.captures_field()->isEnabled());
    // Outer spaces are trimmed when the folder is read, not in the field itself, which still shows
    // them at the end of this test.
    dialog.captures_field()->setText("  /mnt/runs  ");
    EXPECT_EQ(dialog.captures_dir(), "/mnt/runs");
    // Index 0 is the default entry. Choosing it empties the reported folder but leaves the typed
    // text alone, so a detour through the default does not lose the path.
    dialog.captures_combo()->setCurrentIndex(0);
    EXPECT_FALSE(dialog.browse_button()->isEnabled());
    EXPECT_EQ(dialog.captures_dir(), "");
    EXPECT_EQ(dialog.captures_field()->text(), "  /mnt/runs  ");
}

TEST(PreferencesDialog, BrowseReplacesTheFolderUnlessCancelled) {
    QStringList titles, starts;
    // Each click takes one answer from the front, and the empty one stands for a cancelled picker.
    // takeFirst needs a non-empty list, so a further click needs a further answer.
    QStringList answers = {"/srv/captures", ""};
    ModalHooks hooks;
    hooks.choose_folder = [&](QWidget*, const QString& title, const QString& start) {
        titles.append(title);
        starts.append(start);
        return answers.takeFirst();
    };
    // The hook is in place before the first click, so the lambda answers instead of a folder
    // picker. It writes to the lists above by reference; they are declared earlier and so outlive
    // this object.
    ScopedModalHooks scoped(hooks);
    PreferencesValues v;
    v.captures_dir = " /data ";
    PreferencesDialog dialog(v);
    dialog.browse_button()->click();
    EXPECT_EQ(dialog.captures_dir(), "/srv/captures");
    dialog.browse_button()->click();
    EXPECT_EQ(dialog.captures_dir(), "/srv/captures");
    EXPECT_EQ(titles, (QStringList{"Select captures folder", "Select captures folder"}));
    // The picker starts from the trimmed current folder. The second start is the first answer,
    // which shows that the chosen path was written back before the next click.
    EXPECT_EQ(starts, (QStringList{"/data", "/srv/captures"}));
}

// Unlike the captures folder, this path has no drop-down: the field and its button work from the
// start, and an empty field means no mirror. Trimming, the picker's start folder and cancelling
// follow the same rules as for captures.
TEST(PreferencesDialog, PackMirrorFolderIsTypedOrChosen) {
    QStringList titles, starts;
    QStringList answers = {"/srv/mirror", ""};
    ModalHooks hooks;
    hooks.choose_folder = [&](QWidget*, const QString& title, const QString& start) {
        titles.append(title);
        starts.append(start);
        return answers.takeFirst();
    };
    ScopedModalHooks scoped(hooks);
    PreferencesDialog dialog(PreferencesValues{});
    EXPECT_EQ(dialog.pack_mirror_folder(), "");
    EXPECT_EQ(dialog.mirror_field()->placeholderText(), "None (download from the pack index)");
    EXPECT_TRUE(dialog.mirror_browse_button()->isEnabled());
    dialog.mirror_field()->setText("  /mnt/packs ");
    EXPECT_EQ(dialog.values().pack_mirror_folder, "/mnt/packs");
    dialog.mirror_browse_button()->click();
    EXPECT_EQ(dialog.pack_mirror_folder(), "/srv/mirror");
    dialog.mirror_browse_button()->click();  // cancelled: kept
    EXPECT_EQ(dialog.pack_mirror_folder(), "/srv/mirror");
    EXPECT_EQ(titles, (QStringList{"Select device pack mirror folder", "Select device pack mirror folder"}));
    EXPECT_EQ(starts, (QStringList{"/mnt/packs", "/srv/mirror"}));
    // The captures folder is a separate choice.
    EXPECT_EQ(dialog.captures_dir(), "");
}

TEST(PreferencesDialog, PreviewFollowsModeAndDecimals) {
    struct Case {
        QString mode;
        int decimals;
        QString preview;
    };
    // The preview shows three samples: a whole number, one near 3.14 and one near 1.23e-05. The
    // whole number never gains decimals. In fixed mode with 6 decimals the small sample still
    // shows digits, as 0.000012, but with 2 it would read 0.00, so it switches to scientific form.
    const Case cases[] = {
        {"fixed", 6, "8009831  \u00b7  3.141593  \u00b7  0.000012"},
        {"fixed", 2, "8009831  \u00b7  3.14  \u00b7  1.23e-05"},
        {"auto", 6, "8009831  \u00b7  3.141593  \u00b7  0.000012"},
        {"scientific", 6, "8009831  \u00b7  3.141593e+00  \u00b7  1.234560e-05"},
        {"scientific", 2, "8009831  \u00b7  3.14e+00  \u00b7  1.23e-05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_format_preview(c.mode, c.decimals), c.preview) << c.mode.toStdString() << c.decimals;
    }
    PreferencesValues v;
    v.number_format_mode = "fixed";
    v.number_format_decimals = 6;
    PreferencesDialog dialog(v);
    EXPECT_EQ(dialog.preview_label()->text(), number_format_preview("fixed", 6));
    // The label must follow either control alone. The second change alters only the mode, so the
    // expected text still uses the 2 decimals set here.
    dialog.decimals_box()->setValue(2);
    EXPECT_EQ(dialog.preview_label()->text(), number_format_preview("fixed", 2));
    dialog.number_mode_combo()->setCurrentIndex(2);
    EXPECT_EQ(dialog.preview_label()->text(), number_format_preview("scientific", 2));
}

TEST(PreferencesDialog, RunGivesTheChosenValuesOnlyWhenAccepted) {
    for (bool accept : {true, false}) {
        ModalHooks hooks;
        // The hook runs in place of the dialog's own event loop, while run_preferences_dialog is
        // still waiting. It edits, closes and returns the result code, from which the caller
        // decides whether to hand values back.
        hooks.run_dialog = [&](QDialog& dialog) {
            // The reference form of dynamic_cast throws if another kind of dialog is run, so the
            // test fails instead of going on with the wrong object.
            auto& prefs = dynamic_cast<PreferencesDialog&>(dialog);
            // The edit is made in both rounds, so the rejected round shows that a real change is
            // dropped, not merely that nothing had changed.
            prefs.hover_box()->setValue(900);
            accept ? prefs.accept() : prefs.reject();
            return prefs.result();
        };
        ScopedModalHooks scoped(hooks);
        const auto chosen = run_preferences_dialog(PreferencesValues{});
        if (accept) {
            // ASSERT leaves the test before an empty result could be dereferenced on the next
            // line.
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->dashboard_hover_ms, 900);
        } else {
            EXPECT_FALSE(chosen);
        }
    }
}

TEST(PreferencesDialog, LoadAndStoreGoThroughTheSettings) {
    // This has to come before the first load, which expects nothing stored yet and therefore the
    // defaults.
    kelvara::testing::IsolatedSettings fresh;
    EXPECT_EQ(load_preferences(), PreferencesValues{});
    store_preferences(custom_values());
    EXPECT_EQ(load_preferences(), custom_values());
    // Reading one value through app_settings shows that the dialog's store function writes where
    // the rest of the program looks, not only where load_preferences does.
    EXPECT_EQ(app_settings::capture_gap_mode(), "glued");
}

TEST(PreferencesDialog, StoredMirrorFolderIsWherePacksComeFrom) {
    kelvara::testing::IsolatedSettings fresh;
    // The pack configuration outlives the test, so it is kept here and put back on the last line.
    // The checks in between are EXPECTs, which do not leave early, so a failed one still reaches
    // that line.
    const PackManagerConfig saved = pack_config();
    PackManagerConfig config;  // no index address, no mirror of its own: the setting decides
    configure_packs(config);
    EXPECT_FALSE(packs_available());
    PreferencesValues v;
    v.pack_mirror_folder = "/srv/pack-mirror";
    store_preferences(v);
    // Storing the preference is enough: configure_packs is not called again, so a changed folder
    // takes effect, and a cleared one stops counting, while the program runs.
    EXPECT_TRUE(packs_available());
    v.pack_mirror_folder.clear();
    store_preferences(v);
    EXPECT_FALSE(packs_available());
    configure_packs(saved);
}

}  // namespace
}  // namespace kelvara::ui
