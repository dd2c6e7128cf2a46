// The "Debug adapters" page of Preferences, driven through its widgets:
// adding, editing (the id never changes), removing, the file chooser, and a
// dialog that refuses OK while an adapter cannot be used.
#include "ui/dialogs/preferences/debug_adapters_page.h"
#include "ui/dialogs/preferences/preferences_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace kelvara::ui {
namespace {

// Picks the entry of a drop-down by its text, as a click would.
void choose(QComboBox* combo, const QString& text) {
    // findText() gives -1 for a text that is not listed. The assertion then leaves this helper but
    // not the calling test. Setting the index does not emit activated(), so a page that listened
    // only to that signal would miss the choice.
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
}

// Sends real key events instead of calling setText(), so signals that are emitted only for user
// edits, such as textEdited(), fire too.
void type_into(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void type_into(QPlainTextEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Return is pressed only once the box holds text, so no blank line comes first: "a\nb" is
        // typed as a, Return, b. For the same reason, empty lines at the start of the text would
        // be dropped.
        if (box->toPlainText().size() > 0) QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, line);
    }
}

// An adapter without any problem, its target left at the default. The refusal cases below each
// spoil one thing in it, so the message they expect can come from that alone.
DebugAdapter stored_adapter() {
    DebugAdapter a;
    a.id = "adapter-0badc0de";
    a.name = "Rig";
    a.adapter = AdapterScript::file("/etc/openocd/rig.cfg");
    a.transport = "swd";
    a.speed_khz = 2000;
    return a;
}

TEST(DebugAdaptersPage, AnEmptyPageInvitesAnAdapterAndAnAddedOneSaysWhatItLacks) {
    DebugAdaptersPage page({});
    page.show();
    EXPECT_FALSE(page.remove_button()->isEnabled());
    EXPECT_FALSE(page.name_field()->isVisible());
    // check() returns the text of a problem, or an empty string when there is none. A page without
    // adapters has nothing to complain about.
    EXPECT_EQ(page.check(), "");

    page.add_button()->click();
    ASSERT_EQ(page.adapters().size(), 1u);
    const DebugAdapter& added = page.adapters().front();
    EXPECT_TRUE(added.id.starts_with(ADAPTER_ID_PREFIX)) << added.id;
    EXPECT_EQ(added.name, "Debug adapter 1");
    EXPECT_EQ(page.list()->currentItem()->text(), "Debug adapter 1");
    EXPECT_TRUE(page.name_field()->isVisible());
    EXPECT_TRUE(page.remove_button()->isEnabled());
    // The label is built from the id, not the name, so renaming an adapter leaves it as it is.
    EXPECT_EQ(page.source_label()->text(), QString::fromStdString("swd:" + added.id));
    // A new adapter has a name and an id from the start but no interface file, so it is reported
    // as incomplete until the user picks one.
    EXPECT_EQ(page.problem_label()->text(), "No interface configuration file is chosen");
    page.add_button()->click();
    EXPECT_EQ(page.adapters().back().name, "Debug adapter 2");
    // The numbered names could be typed over by the user; the id is what tells two adapters apart,
    // so it must differ from the moment of adding.
    EXPECT_NE(page.adapters().back().id, page.adapters().front().id);
}

TEST(DebugAdaptersPage, EditsReachTheRecordAndTheIdStaysWhatItWas) {
    DebugAdaptersPage page({stored_adapter()});
    QStringList asked;
    // Replaces the file dialog, which would otherwise block the test, and keeps the title and
    // start path of each request for the check further down.
    page.set_file_chooser([&asked](QWidget*, const QString& title, const QString& start) {
        asked << title << start;
        return QStringLiteral("/srv/boards/target.cfg");
    });
    page.show();
    EXPECT_EQ(page.name_field()->text(), "Rig");
    EXPECT_EQ(page.interface_editor().file->text(), "/etc/openocd/rig.cfg");
    EXPECT_EQ(page.transport_combo()->currentText(), "swd");
    EXPECT_EQ(page.speed_box()->value(), 2000);
    EXPECT_EQ(page.problem_label()->text(), "");

    type_into(page.name_field(), "Bench rig");
    choose(page.interface_editor().choice, "Configuration lines");
    type_into(page.interface_editor().lines, "adapter driver remote_bitbang\nremote_bitbang port 3335");
    choose(page.target_editor().choice, "Configuration file");
    page.target_editor().browse->click();
    choose(page.transport_combo(), "As the configuration selects");
    page.speed_box()->setValue(0);

    // Transport and speed are left at their defaults on purpose: choosing "As the configuration
    // selects" and setting the speed to 0 must bring the stored "swd" and 2000 back to exactly
    // these. Comparing whole records also catches an edit that spills into another field.
    DebugAdapter expected;
    expected.id = "adapter-0badc0de";
    expected.name = "Bench rig";
    expected.adapter = AdapterScript::lines("adapter driver remote_bitbang\nremote_bitbang port 3335");
    expected.target = AdapterScript::file("/srv/boards/target.cfg");
    ASSERT_EQ(page.adapters().size(), 1u);
    EXPECT_EQ(page.adapters().front(), expected);
    EXPECT_EQ(page.list()->item(0)->text(), "Bench rig");
    // Zero is shown as words, since it means that no speed is given and the configuration decides.
    EXPECT_EQ(page.speed_box()->text(), "As the configuration sets");
    // One request only, from the target editor. Its start path is empty because the target had no
    // file at that point.
    EXPECT_EQ(asked, (QStringList{"Select target configuration", ""}));

    // Back to the generic target: nothing of the file is kept.
    choose(page.target_editor().choice, "Generic Cortex-M target");
    // A default-constructed script stands for the generic target, so the path chosen earlier must
    // be gone from the record and not just hidden in the editor.
    EXPECT_EQ(page.adapters().front().target, AdapterScript{});
    EXPECT_EQ(page.check(), "");
}

TEST(DebugAdaptersPage, RemovingSelectsTheNeighbourAndAnEmptyListHidesTheEditor) {
    DebugAdapter second = stored_adapter();
    second.id = "adapter-00000002";
    second.name = "Second";
    DebugAdaptersPage page({stored_adapter(), second});
    page.show();
    // The first adapter is the current one when the page opens. Removing it must load the second
    // into the editor, or later typing would go to a record that no longer exists.
    page.remove_button()->click();
    ASSERT_EQ(page.adapters().size(), 1u);
    EXPECT_EQ(page.adapters().front().id, "adapter-00000002");
    EXPECT_EQ(page.name_field()->text(), "Second");
    page.remove_button()->click();
    EXPECT_TRUE(page.adapters().empty());
    EXPECT_FALSE(page.name_field()->isVisible());
    EXPECT_FALSE(page.remove_button()->isEnabled());
}

// Each case spoils a valid adapter in one way and expects the exact message. Accepting must then
// fail and bring the user to the page where the problem is.
TEST(DebugAdaptersPage, OkIsRefusedWhileAnAdapterCannotBeUsed) {
    struct Case {
        const char* what;
        std::function<void(DebugAdaptersPage&)> edit;
        QString problem;
    };
    // The blank name is two spaces, so a name of nothing but spaces counts as missing. The case of
    // empty lines only switches the kind of interface and types nothing, which shows that the old
    // file does not stand in for the lines.
    const Case cases[] = {
        {"a relative file",
         [](DebugAdaptersPage& p) { type_into(p.interface_editor().file, "interface/rig.cfg"); },
         "The interface configuration file must be an absolute path without braces, backslashes or control "
         "characters: 'interface/rig.cfg'"},
        {"a file name with braces",
         [](DebugAdaptersPage& p) { type_into(p.interface_editor().file, "/tmp/a}b.cfg"); },
         "The interface configuration file must be an absolute path without braces, backslashes or control "
         "characters: '/tmp/a}b.cfg'"},
        {"no name", [](DebugAdaptersPage& p) { type_into(p.name_field(), "  "); }, "The adapter adapter-0badc0de has no name"},
        {"empty lines",
         [](DebugAdaptersPage& p) { choose(p.interface_editor().choice, "Configuration lines"); },
         "The interface configuration lines are empty"},
        {"a name used twice",
         [](DebugAdaptersPage& p) {
             // The added adapter becomes the current one, so the typing that follows goes to it
             // and not to the stored one. Its name "rig" clashes with the stored "Rig", so names
             // are compared without regard to case. It is given a file as well, so that the name
             // is the only problem left.
             p.add_button()->click();
             type_into(p.name_field(), "rig");
             type_into(p.interface_editor().file, "/etc/openocd/other.cfg");
         },
         "Another adapter is named 'rig': give each a name of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh values and a fresh dialog for each case, so no edit carries over into the next.
        PreferencesValues values;
        values.debug_adapters = {stored_adapter()};
        PreferencesDialog dialog(values);
        dialog.show();
        c.edit(*dialog.adapters_page());
        // Moves away from the adapters page first. Otherwise the check that accept() brings it to
        // the front would pass without accept() doing anything.
        dialog.tabs()->setCurrentIndex(0);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.tabs()->currentWidget(), dialog.adapters_page());
        EXPECT_EQ(dialog.adapters_page()->problem_label()->text(), c.problem);
    }
    // Fixed, it goes through.
    PreferencesValues values;
    values.debug_adapters = {stored_adapter()};
    PreferencesDialog dialog(values);
    dialog.show();
    type_into(dialog.adapters_page()->name_field(), "Renamed");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.values().debug_adapters.size(), 1u);
    EXPECT_EQ(dialog.values().debug_adapters.front().name, "Renamed");
    // Renaming through the whole dialog still leaves the id alone, so whatever refers to the
    // adapter by id keeps finding it.
    EXPECT_EQ(dialog.values().debug_adapters.front().id, "adapter-0badc0de");
}

}  // namespace
}  // namespace kelvara::ui
