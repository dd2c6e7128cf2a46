// The colour-scheme editor: seed names, linked derived colours, the curve
// palette, live preview and its revert, and the OK rules.
#include "ui/dialogs/preferences/color_scheme_dialog.h"

#include "support/isolated_settings.h"
#include "ui/app/app_settings.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/color_button.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <deque>

namespace kelvara::ui {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Theme
// and outside the unnamed one. A failed comparison then lists the roles by name instead of raw
// bytes.
void PrintTo(const Theme& theme, std::ostream* os) {
    rapidjson::Document doc;
    // The value's memory belongs to the document's allocator, so doc must be declared first and
    // outlive it.
    rapidjson::Value value = theme.to_dict(doc.GetAllocator());
    for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
        *os << it->name.GetString() << "=";
        if (it->value.IsString()) {
            *os << it->value.GetString();
        } else {
            // A member that is not a string has to be an array of strings, such as the curve
            // palette; other kinds would trip RapidJSON's type assertions.
            for (const auto& c : it->value.GetArray()) *os << c.GetString() << " ";
        }
        *os << "; ";
    }
}

namespace {

// Surface and the two backgrounds that follow it get the same colour, so a test can unlink the
// scheme by changing just one of them.
Theme user_scheme(const QString& name, const QString& surface = "#101820") {
    Theme t = DARK_THEME;
    t.name = name;
    t.surface = surface;
    t.instrument_background = surface;
    t.plot_background = surface;
    return t;
}

TEST(SeedSchemeName, FirstUnusedCustomName) {
    struct Case {
        QString base;
        QStringList existing;
        QString seed;
    };
    // The plain suffix is tried first and numbering starts at 2. With only "Dark Custom 2" taken,
    // "Dark Custom" is still free and wins; a base that is not in the list keeps its name.
    const Case cases[] = {
        {"Dark", {"Dark", "Light"}, "Dark Custom"},
        {"Dark", {"Dark", "Light", "Dark Custom", "Dark Custom 2"}, "Dark Custom 3"},
        {"Dark", {"Dark", "Light", "Dark Custom 2"}, "Dark Custom"},
        {"Ocean", {"Dark", "Light"}, "Ocean"},
    };
    for (const auto& c : cases) EXPECT_EQ(seed_scheme_name(c.base, c.existing), c.seed);
}

TEST(LinkedScheme, BuiltInsAreLinkedAndOneTunedRoleUnlinks) {
    EXPECT_TRUE(is_linked(DARK_THEME));
    EXPECT_TRUE(is_linked(LIGHT_THEME));
    Theme tuned = DARK_THEME;
    tuned.plot_background = "#000000";
    EXPECT_FALSE(is_linked(tuned));
}

// Every modal answer the dialog asks for comes from queues the test fills.
class ColorSchemeDialogTest : public ::testing::Test {
protected:
    // Replaces the modal calls with lambdas that answer at once, so no test waits for a user. They
    // capture this and work on the fixture's queues and lists.
    void SetUp() override {
        ModalHooks hooks;
        hooks.pick_color = [this](const QColor& initial, QWidget*, const QString& title) {
            // Title and start colour are recorded before the queue is looked at, so a cancelled
            // request is logged too and both lists grow in step.
            picker_titles_.push_back(title);
            picker_starts_.push_back(initial.name());
            // An invalid colour is what QColorDialog returns on cancel, so an empty queue plays a
            // cancelled picker.
            if (picks_.empty()) return QColor();
            QColor next = picks_.front();
            picks_.pop_front();
            return next;
        };
        hooks.run_dialog = [this](QDialog& dialog) {
            // The first label found is taken as the message, so a dialog run through this hook
            // needs a label and a button box.
            messages_.push_back(dialog.findChild<QLabel*>(QString(), Qt::FindChildrenRecursively)->text());
            auto* box = dialog.findChild<QDialogButtonBox*>();
            // Ok is the answer when nothing is queued, which is enough to dismiss plain messages;
            // only questions need an entry in answers_.
            QDialogButtonBox::StandardButton answer = QDialogButtonBox::Ok;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            // Clicking the real button lets the dialog set its own result. If the box lacks that
            // button, nothing is clicked and the result stays as it was.
            if (QPushButton* b = box->button(answer)) b->click();
            return dialog.result();
        };
        hooks_.emplace(hooks);
        // The theme manager is shared with the dialogs, so each test first returns to Dark,
        // whatever scheme was current before.
        theme_manager().set_theme("Dark");
    }

    // Reads the saved choice, which can differ from the manager's current theme while a dialog is
    // previewing.
    QString stored_theme() const { return app_settings::theme(); }

    // Declared first so that the settings are isolated before SetUp() touches the theme, and stay
    // so until the other members are gone.
    kelvara::testing::IsolatedSettings fresh_;
    std::optional<ScopedModalHooks> hooks_;
    std::deque<QColor> picks_;
    std::deque<QDialogButtonBox::StandardButton> answers_;
    QStringList picker_titles_, picker_starts_, messages_;
};

TEST_F(ColorSchemeDialogTest, NewOnABuiltInProposesACustomCopy) {
    ColorSchemeDialog dialog(DARK_THEME, nullptr, true);
    EXPECT_EQ(dialog.windowTitle(), "New Colour Scheme");
    EXPECT_EQ(dialog.name_field()->text(), "Dark Custom");
    EXPECT_TRUE(dialog.link_switch()->isChecked());
    // The scheme takes the name passed in, so passing "Dark" lets the whole theme be compared,
    // name included.
    EXPECT_EQ(dialog.working_scheme("Dark"), DARK_THEME);
    ColorSchemeDialog edit(DARK_THEME, nullptr, false);
    EXPECT_EQ(edit.windowTitle(), "Edit Colour Scheme");
    EXPECT_EQ(edit.name_field()->text(), "Dark");
}

TEST_F(ColorSchemeDialogTest, LinkedSourcesDriveTheirDerivedRoles) {
    ColorSchemeDialog dialog(DARK_THEME, nullptr, true);
    for (const auto& d : DERIVED_ROLES) EXPECT_FALSE(dialog.role_button(d.derived)->isEnabled());
    // Surface feeds both backgrounds but not instrument_header, which must keep its Dark value.
    dialog.role_button(u"surface")->set_color("#102030");
    Theme w = dialog.working_scheme("x");
    EXPECT_EQ(w.instrument_background, "#102030");
    EXPECT_EQ(w.plot_background, "#102030");
    EXPECT_EQ(w.instrument_header, DARK_THEME.instrument_header);
    dialog.role_button(u"grid")->set_color("#010203");
    Theme after_grid = dialog.working_scheme("x");
    // Levelling the one role that was set lets the whole-theme comparison cover all the others.
    after_grid.grid = w.grid;
    EXPECT_EQ(after_grid, w);  // nothing else moved

    // Unlinked: derived roles are free; linking again overwrites the tuning.
    dialog.link_switch()->setChecked(false);
    for (const auto& d : DERIVED_ROLES) EXPECT_TRUE(dialog.role_button(d.derived)->isEnabled());
    dialog.role_button(u"plot_background")->set_color("#ff0000");
    // With the link off, a new surface reaches neither background: one keeps its tuned red, the
    // other the #102030 it got while linked.
    dialog.role_button(u"surface")->set_color("#203040");
    EXPECT_EQ(dialog.working_scheme("x").plot_background, "#ff0000");
    EXPECT_EQ(dialog.working_scheme("x").instrument_background, "#102030");
    // Switching the link on derives both backgrounds at once from the current surface, without
    // waiting for the next edit.
    dialog.link_switch()->setChecked(true);
    EXPECT_EQ(dialog.working_scheme("x").plot_background, "#203040");
    EXPECT_EQ(dialog.working_scheme("x").instrument_background, "#203040");
}

TEST_F(ColorSchemeDialogTest, UnlinkedBaseOpensUnlinked) {
    Theme tuned = user_scheme("Tuned");
    tuned.plot_background = "#000000";
    // The switch must start off here: opening this scheme linked would overwrite its black plot
    // background with the surface #101820.
    ColorSchemeDialog dialog(tuned, nullptr, false);
    EXPECT_FALSE(dialog.link_switch()->isChecked());
    EXPECT_EQ(dialog.working_scheme("Tuned"), tuned);
}

TEST_F(ColorSchemeDialogTest, SwatchPickerAndTextColour) {
    ColorSchemeDialog dialog(DARK_THEME, nullptr, true);
    ColorButton* accent = dialog.role_button(u"accent");
    EXPECT_EQ(accent->width(), COLOR_BUTTON_WIDTH);
    picks_ = {QColor("#abcdef")};
    accent->click();
    EXPECT_EQ(picker_titles_.back(), "Pick colour");
    EXPECT_EQ(picker_starts_.back(), DARK_THEME.accent);
    EXPECT_EQ(accent->color(), "#abcdef");
    accent->click();  // cancelled picker
    EXPECT_EQ(accent->color(), "#abcdef");
    EXPECT_EQ(swatch_text_color(QColor("#ffffff")), QColor(Qt::black));
    EXPECT_EQ(swatch_text_color(QColor("#000000")), QColor(Qt::white));
    // This cut lies at half lightness, lower than that of contrast_text(), so a mid grey such as
    // #808080 gets black here but white there.
    EXPECT_EQ(swatch_text_color(QColor("#808080")), QColor(Qt::black));   // lightness 0.502
    EXPECT_EQ(swatch_text_color(QColor("#7f7f7f")), QColor(Qt::white));   // 0.498
}

TEST_F(ColorSchemeDialogTest, PaletteAddEditRemoveStopsAtOne) {
    ColorSchemeDialog dialog(DARK_THEME, nullptr, true);
    QListWidget* list = dialog.palette_list();
    ASSERT_EQ(list->count(), DARK_THEME.curve_palette.size());
    picks_ = {QColor("#111111")};
    dialog.add_button()->click();
    EXPECT_EQ(picker_titles_.back(), "Add curve colour");
    // A new entry has no earlier colour to start from, so the picker opens on a fixed grey.
    EXPECT_EQ(picker_starts_.back(), "#888888");
    EXPECT_EQ(dialog.working_scheme("x").curve_palette.back(), "#111111");

    dialog.edit_button()->click();  // no current item: nothing asked
    // The single title is the one from Add. Adding a colour does not make it current, so Edit has
    // no row to work on.
    EXPECT_EQ(picker_titles_.size(), 1);
    list->setCurrentRow(0);
    picks_ = {QColor("#222222")};
    dialog.edit_button()->click();
    EXPECT_EQ(picker_titles_.back(), "Curve colour");
    EXPECT_EQ(picker_starts_.back(), QColor(DARK_THEME.curve_palette[0]).name());
    EXPECT_EQ(dialog.working_scheme("x").curve_palette.front(), "#222222");

    list->setCurrentRow(-1);
    dialog.remove_button()->click();  // no current item
    EXPECT_EQ(list->count(), DARK_THEME.curve_palette.size() + 1);
    // Row 0 is selected afresh on each pass, so the loop does not depend on which row is current
    // after a removal.
    while (list->count() > 1) {
        list->setCurrentRow(0);
        dialog.remove_button()->click();
    }
    // The last row is selected on purpose: the refusal then comes from the minimum of one colour,
    // not from a missing selection.
    list->setCurrentRow(0);
    dialog.remove_button()->click();
    EXPECT_EQ(list->count(), 1);
}

TEST_F(ColorSchemeDialogTest, CancelRestoresTheLookAndStoresNothing) {
    // Taken before the dialog exists, since a preview changes the palette of the whole
    // application.
    const QPalette before = QApplication::palette();
    ColorSchemeDialog dialog(DARK_THEME, nullptr, true);
    dialog.role_button(u"background")->set_color("#ff0000");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#ff0000"));  // previewed live
    EXPECT_EQ(theme_manager().current_name(), "Dark");  // under the opening scheme's name
    dialog.reject();
    EXPECT_EQ(theme_manager().current_theme(), DARK_THEME);
    EXPECT_EQ(QApplication::palette(), before);
    EXPECT_TRUE(theme_manager().store().user_themes().empty());
    EXPECT_EQ(stored_theme(), "Dark");
}

TEST_F(ColorSchemeDialogTest, WithoutLivePreviewEditsWaitForOk) {
    ColorSchemeDialog dialog(DARK_THEME, nullptr, true);
    dialog.preview_switch()->setChecked(false);
    dialog.role_button(u"background")->set_color("#ff0000");
    EXPECT_EQ(theme_manager().current_theme(), DARK_THEME);
    // The seeded name "Dark Custom" is free, so accepting asks nothing; it saves the scheme, makes
    // it current and stores its name in one go.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(theme_manager().current_name(), "Dark Custom");
    EXPECT_EQ(theme_manager().current_theme().background, "#ff0000");
    EXPECT_EQ(stored_theme(), "Dark Custom");
}

TEST_F(ColorSchemeDialogTest, RefusedNamesKeepTheDialogOpen) {
    struct Case {
        QString name;
        QString message;
    };
    // Names are trimmed before they are checked: three spaces count as empty, and " Dark " is
    // refused with the trimmed name in the message.
    const Case cases[] = {
        {"   ", "Please enter a name."},
        {"Light", "\u201cLight\u201d is a built-in scheme name \u2014 please choose another."},
        {" Dark ", "\u201cDark\u201d is a built-in scheme name \u2014 please choose another."},
    };
    for (const auto& c : cases) {
        ColorSchemeDialog dialog(DARK_THEME, nullptr, true);
        dialog.name_field()->setText(c.name);
        dialog.accept();
        // A dialog that has not been closed reports 0, the same as Rejected, so the test can only
        // ask that it is not Accepted.
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.name.toStdString();
        // Guards the back() below, which must not be called on an empty list.
        ASSERT_FALSE(messages_.isEmpty());
        EXPECT_EQ(messages_.back(), c.message);
        dialog.reject();
    }
    EXPECT_TRUE(theme_manager().store().user_themes().empty());
}

TEST_F(ColorSchemeDialogTest, RenameReplacesTheOldSchemeAndAsksBeforeOverwriting) {
    theme_manager().save_scheme(user_scheme("Ocean"));
    theme_manager().save_scheme(user_scheme("Forest", "#203020"));
    theme_manager().set_theme("Ocean");
    {
        ColorSchemeDialog dialog(theme_manager().current_theme(), nullptr, false);
        dialog.name_field()->setText("Forest");
        // No must leave the dialog open and both schemes as they were, which the rename in the
        // next block relies on.
        answers_ = {QDialogButtonBox::No};
        dialog.accept();
        EXPECT_EQ(messages_.back(), "A scheme named \u201cForest\u201d already exists. Overwrite it?");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.reject();
    }
    {
        ColorSchemeDialog dialog(theme_manager().current_theme(), nullptr, false);
        dialog.name_field()->setText("Deep Ocean");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    QStringList names;
    for (const Theme& t : theme_manager().store().user_themes()) names.append(t.name);
    // The renamed scheme stands last and "Ocean" is gone: a rename drops the old entry and appends
    // the new one.
    EXPECT_EQ(names, (QStringList{"Forest", "Deep Ocean"}));
    EXPECT_EQ(theme_manager().current_name(), "Deep Ocean");
    // This is the surface of "Ocean", so the contents moved along with the new name.
    EXPECT_EQ(theme_manager().current_theme().surface, "#101820");
    EXPECT_EQ(stored_theme(), "Deep Ocean");

    // Editing under the same name asks nothing; renaming onto another asks, Yes overwrites.
    const int asked = messages_.size();
    {
        ColorSchemeDialog dialog(theme_manager().current_theme(), nullptr, false);
        // A scheme's own name does not count as a clash, so no message is added.
        dialog.accept();
        EXPECT_EQ(messages_.size(), asked);
    }
    {
        ColorSchemeDialog dialog(theme_manager().current_theme(), nullptr, false);
        dialog.name_field()->setText("Forest");
        answers_ = {QDialogButtonBox::Yes};
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    names.clear();
    for (const Theme& t : theme_manager().store().user_themes()) names.append(t.name);
    // One entry is left: the overwritten "Forest" and the old "Deep Ocean" have merged. The
    // surface is #101820 from the edited scheme, not the #203020 that "Forest" had.
    EXPECT_EQ(names, QStringList{"Forest"});
    EXPECT_EQ(theme_manager().current_theme().surface, "#101820");
}

}  // namespace
}  // namespace kelvara::ui
