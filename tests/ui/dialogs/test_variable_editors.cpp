// The variable editors as the user meets them: validation lines and OK,
// rows shown per form, previews, the symbol list of Change Symbol, the
// alias table's merge of DWARF names and the user's, and the two
// dependency dialogs' texts and outcomes.
#include "core/registry_fixtures.h"
#include "core/variables/channel_registry.h"
#include "shared/text/number_format.h"
#include "support/comma_locale.h"
#include "ui/dialogs/common/editor_lines.h"
#include "ui/dialogs/variables/constant_variable.h"
#include "ui/dialogs/variables/dependencies.h"
#include "ui/dialogs/variables/memory_variable.h"
#include "ui/dialogs/variables/reassign_variable.h"
#include "ui/dialogs/variables/value_aliases.h"
#include "ui/theme/color_math.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::ui {
namespace {

using kelvara::testing::restore_channel;

// One dialog goes through all the rows, so the list also shows that an error disappears again once
// the input is valid. The name is checked before the value: blanks with "junk" report the missing
// name. Surrounding blanks are dropped before comparing, so " gain " clashes with "gain".
TEST(ConstantVariableDialog, FirstFailingRuleShowsAndGatesOk) {
    ChannelRegistry reg(0);
    restore_channel(reg, "speed", "motor/speed", 0x20000000);
    const ChannelPtr gain = reg.add_constant_channel("gain", 2.0, std::string("gain"));
    ConstantVariableDialog dialog(&reg, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "New Constant");
    const struct {
        const char* name;
        const char* value;
        const char* error;
    } cases[] = {
        {"", "1", "Enter a name for the constant."},
        {"  ", "junk", "Enter a name for the constant."},
        {"speed", "1", "Another variable is already called 'speed'."},
        {" gain ", "1", "Another variable is already called 'gain'."},
        {"limit", "", "Enter a number, e.g. 3.3, -1e-6 or 0x2000."},
        {"limit", "0x", "Enter a number, e.g. 3.3, -1e-6 or 0x2000."},
        {"limit", "0x2000", ""},
        {"motor/speed", "1", ""},  // only display names are compared
    };
    for (const auto& c : cases) {
        dialog.name_edit()->setText(QString::fromUtf8(c.name));
        dialog.value_edit()->setText(QString::fromUtf8(c.value));
        // Read after both fields are set; between the two setText calls the dialog holds the new
        // name with the previous row's value.
        EXPECT_EQ(dialog.error_line()->text(), QString::fromUtf8(c.error)) << c.name << " = " << c.value;
        // OK is enabled exactly when the row expects no error text.
        EXPECT_EQ(dialog.ok_button()->isEnabled(), *c.error == '\0') << c.name;
    }
    dialog.name_edit()->setText(QStringLiteral(" limit "));
    dialog.value_edit()->setText(QStringLiteral("-0x10"));
    // The result carries the trimmed name and the parsed number: -0x10 is -16.
    EXPECT_EQ(dialog.result(), std::make_pair(QStringLiteral("limit"), -16.0));

    // Editing keeps the constant's own name without complaint.
    ConstantVariableDialog edit(&reg, nullptr, gain);
    EXPECT_EQ(edit.windowTitle(), "Edit Constant");
    EXPECT_EQ(edit.name_edit()->text(), "gain");
    EXPECT_EQ(edit.value_edit()->text(), "2");
    EXPECT_TRUE(edit.ok_button()->isEnabled());
}

// Under a decimal-comma desktop the dialog fills in a value it can read
// back: Edit Constant on 0.5 must not offer "0,5" and then refuse it.
TEST(ConstantVariableDialog, EditingFillsInAValueThatReadsBackUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without a working comma locale the cases would pass without testing anything, so the test
    // stops here.
    ASSERT_TRUE(comma.active()) << comma.problem();
    // The number format is shared by the whole process and is put back at the end. The checks in
    // the loop are EXPECTs, which carry on after a failure, so that restore is reached.
    const NumberFormat saved = number_format();
    ChannelRegistry reg(0);
    const struct {
        NumberFormat format;
        double value;
        const char* shown;
    } cases[] = {
        {{"auto", 6}, 0.5, "0.5"},
        {{"fixed", 6}, 0.5, "0.500000"},
        {{"auto", 6}, 1.23456789, "1.234568"},
        {{"scientific", 3}, -2.5e-7, "-2.500e-07"},
    };
    for (const auto& c : cases) {
        set_number_format(c.format);
        const ChannelPtr constant = reg.add_constant_channel("k", c.value, std::string("k"));
        ConstantVariableDialog edit(&reg, nullptr, constant);
        EXPECT_EQ(edit.value_edit()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(edit.error_line()->text(), QString());
        EXPECT_TRUE(edit.ok_button()->isEnabled()) << c.shown;
        EXPECT_EQ(edit.result().second, QString::fromUtf8(c.shown).toDouble()) << c.shown;
        // The next round uses "k" again as both id and name, so this one has to go first.
        reg.remove_channel(constant->id);
    }
    set_number_format(saved);
}

TEST(EditorHints, ReadOnTheDialogBackgroundInEveryBuiltInScheme) {
    // The hint under the editors' fields stays readable: in the light scheme
    // the border colour equals the background, so a hint drawn in it vanishes.
    const QPalette before = QApplication::palette();
    for (const Theme& theme : THEMES) {
        QApplication::setPalette(theme.to_qpalette());
        // Created after the palette is set, so that the label takes on the colours of the theme
        // under test.
        std::unique_ptr<QLabel> hint(make_hint_line(QStringLiteral("hint")));
        const QPalette& palette = hint->palette();
        EXPECT_GE(contrast_ratio(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 3.0)
            << theme.name.toStdString();
        // The coloured notes of the editors (a pale success green, say) read too.
        for (const char* role : {"success", "warning", "error"}) {
            EXPECT_GE(contrast_ratio(text_color_of(theme, role), QColor(theme.background)), MIN_TEXT_CONTRAST)
                << theme.name.toStdString() << " " << role;
        }
    }
    QApplication::setPalette(before);
}

TEST(MemoryVariableDialog, FormsShowTheirRowsAndPreviewTheResult) {
    ChannelRegistry reg(0);
    restore_channel(reg, "b2", "buf[2]", 0x20000008);
    MemoryVariableDialog dialog(reg, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "New Variable");
    EXPECT_EQ(dialog.error_line()->text(), "Enter a name for the variable.");
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    // The type is preselected, which is why a name and an address are enough to enable OK below.
    EXPECT_EQ(dialog.type_box()->currentText(), "uint32  (4 bytes)");

    dialog.name_edit()->setText(QStringLiteral("reg"));
    dialog.address_edit()->setText(QStringLiteral("0x40000000"));
    EXPECT_EQ(dialog.preview_line()->text(), "One uint32 (4 bytes) at 0x40000000.");
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    EXPECT_TRUE(dialog.row_visible(dialog.type_box()));
    EXPECT_FALSE(dialog.row_visible(dialog.count_box()));

    // The forms go by position here: 1 is the array and 2 the bit field. When an existing variable
    // is edited the array is left out, so these positions do not carry over to that case.
    dialog.form_box()->setCurrentIndex(2);  // bit field
    EXPECT_FALSE(dialog.row_visible(dialog.type_box()));
    // The offset box sits in a container that makes up the row, so the question is put to its
    // parent.
    EXPECT_TRUE(dialog.row_visible(dialog.offset_box()->parentWidget()));
    dialog.offset_box()->setValue(3);
    dialog.width_box()->setValue(2);
    // Offset 3 and width 2 cover bits 3 to 3 + 2 - 1 = 4.
    EXPECT_EQ(dialog.preview_line()->text(), "Bits 3\u20134 (2 bits, unsigned) read from 0x40000000.");
    ASSERT_EQ(dialog.result().size(), 1u);
    EXPECT_EQ(dialog.result()[0].type, SymbolType::BITFIELD);

    // An array named buf clashes with buf[2]; the preview empties while invalid.
    dialog.form_box()->setCurrentIndex(1);
    EXPECT_TRUE(dialog.row_visible(dialog.count_box()));
    dialog.name_edit()->setText(QStringLiteral("buf"));
    EXPECT_EQ(dialog.error_line()->text(), "Already the name of another variable: buf[2].");
    EXPECT_EQ(dialog.preview_line()->text(), "");
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    // Underscores are accepted between digits. The value is 2^32, one more than the highest 32-bit
    // address 0xFFFFFFFF. The name is still the clashing "buf", so this also shows that an address
    // error is reported ahead of a name clash.
    dialog.address_edit()->setText(QStringLiteral("0x1_0000_0000"));
    EXPECT_EQ(dialog.error_line()->text().left(24), "The address is beyond th");
    // A leading zero is refused rather than read as octal 8 or decimal 10.
    dialog.address_edit()->setText(QStringLiteral("010"));
    EXPECT_EQ(dialog.error_line()->text(), "Enter an address, e.g. 0x20000100.");
}

TEST(MemoryVariableDialog, EditingOffersNoArrayAndSeedsTheVariable) {
    ChannelRegistry reg(0);
    MemoryChannelSpec spec;
    spec.name = "flags";
    spec.address = 0x40000010;
    spec.type = SymbolType::BITFIELD;
    spec.size_bytes = 1;
    // Offset 4 and width 3, that is bits 4 to 6, which fit the single byte given above. The dialog
    // must show the same two numbers in its boxes.
    spec.bitfield = BitfieldInfo(4, 3);
    spec.channel_id = "f";
    const ChannelPtr flags = reg.add_memory_channel(spec);
    MemoryVariableDialog dialog(reg, nullptr, flags);
    EXPECT_EQ(dialog.windowTitle(), "Edit Variable");
    // An existing variable stays a single one, so just two forms are offered. The form is checked
    // by its text because its position differs from the dialog for a new variable.
    EXPECT_EQ(dialog.form_box()->count(), 2);
    EXPECT_EQ(dialog.form_box()->findText(QStringLiteral("Array")), -1);
    EXPECT_EQ(dialog.form_box()->currentText(), "Bit field");
    EXPECT_EQ(dialog.address_edit()->text(), "0x40000010");
    EXPECT_EQ(dialog.offset_box()->value(), 4);
    EXPECT_EQ(dialog.width_box()->value(), 3);
    // Its own name is not a clash.
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
}

TEST(ReassignVariableDialog, ListsNonContainerSymbolsAndGatesOk) {
    ChannelRegistry reg(0);
    const ChannelPtr speed = restore_channel(reg, "speed", "motor.speed", 0x20000000);
    restore_channel(reg, "s2", "Motor.Alt", 0x20000004);
    restore_channel(reg, "st", "motor_state", 0x20000010, 8, SymbolType::STRUCT);
    restore_channel(reg, "ar", "motor_hist", 0x20000020, 16, SymbolType::ARRAY);
    // Removing a channel leaves its symbol in the registry. That gives four symbols to choose from
    // with "speed" as the one remaining channel, and the struct and the array must then be
    // filtered out.
    for (const char* name : {"st", "ar", "s2"}) reg.remove_channel(name);  // their symbols stay

    ReassignVariableDialog dialog(&reg, speed, nullptr);
    QListWidget* list = dialog.symbol_list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Motor.Alt");  // upper case sorts first
    EXPECT_EQ(list->currentItem()->text(), "motor.speed");
    // The selected symbol is the one already bound, so there is nothing to change yet; choosing
    // another row enables OK.
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    EXPECT_EQ(dialog.detail_line()->text(), "0x20000000 · uint32 · 4 bytes");
    list->setCurrentRow(0);
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    EXPECT_EQ(dialog.result(), "Motor.Alt");

    // The filter ignores case: "MOTOR.S" finds motor.speed, while Motor.Alt lacks the "s" after
    // the dot.
    dialog.filter_edit()->setText(QStringLiteral("MOTOR.S"));
    ASSERT_EQ(list->count(), 1);
    dialog.filter_edit()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(dialog.detail_line()->text(), "No symbol matches “nothing”.");
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    // With no row selected the result is an empty string, not the earlier choice.
    EXPECT_EQ(dialog.result(), "");
}

TEST(ReassignVariableDialog, CapsTheListAndExplainsAMissingElf) {
    ChannelRegistry reg(0);
    for (int i = 0; i < 350; ++i) {
        const std::string id = "v" + std::to_string(i);
        // Starting at 1000 gives all the names the same number of digits, so text order equals
        // creation order. The addresses are 4 apart, so the 4-byte symbols do not overlap.
        restore_channel(reg, id, "sym_" + std::to_string(1000 + i), 0x20000000 + 4u * static_cast<unsigned>(i));
    }
    // Built by hand and not registered: its qualified name matches none of the symbols, as happens
    // when a newly loaded ELF has dropped the variable.
    Channel lost_record;
    lost_record.id = "lost";
    lost_record.qualified_name = "old_name";
    const auto lost = std::make_shared<const Channel>(lost_record);
    ReassignVariableDialog dialog(&reg, lost, nullptr);
    EXPECT_EQ(dialog.symbol_list()->count(), MAX_LISTED_SYMBOLS);
    // The bound symbol is not in the list, so the selection falls back to the first row.
    EXPECT_EQ(dialog.symbol_list()->currentRow(), 0);
    // 350 symbols less the 300 listed leave 50, so this text has to change together with
    // MAX_LISTED_SYMBOLS.
    EXPECT_TRUE(dialog.detail_line()->text().endsWith(QStringLiteral("  —  50 more match the filter")));
    EXPECT_TRUE(dialog.binding_label()->text().contains(QStringLiteral(", which the loaded ELF no longer declares")));

    ChannelRegistry empty(0);
    ReassignVariableDialog none(&empty, lost, nullptr);
    EXPECT_EQ(none.symbol_list()->count(), 0);
    EXPECT_TRUE(none.detail_line()->text().startsWith(QStringLiteral("No ELF is loaded")));
    EXPECT_FALSE(none.ok_button()->isEnabled());
}

// One table row as text. The defaulted comparison lets whole tables be compared as vectors, and
// the stream operator below makes gtest print a failed row as "1=RUN/DWARF" instead of raw bytes.
struct AliasRow {
    QString value, alias, source;
    bool operator==(const AliasRow&) const = default;
};

// Reads the table as displayed, in display order. item() returns null for a cell that was not set,
// so the dialog must fill all three columns of its rows.
std::vector<AliasRow> rows_of(const ValueAliasDialog& dialog) {
    std::vector<AliasRow> rows;
    for (int r = 0; r < dialog.table()->rowCount(); ++r) {
        rows.push_back({dialog.table()->item(r, 0)->text(), dialog.table()->item(r, 1)->text(),
                        dialog.table()->item(r, 2)->text()});
    }
    return rows;
}

std::ostream& operator<<(std::ostream& os, const AliasRow& r) {
    return os << r.value.toStdString() << "=" << r.alias.toStdString() << "/" << r.source.toStdString();
}

TEST(ValueAliasDialog, MergesDwarfNamesWithTheUsersAndEditsTheUserMap) {
    Channel record;
    record.qualified_name = "mode";
    ElfSymbol symbol;
    symbol.qualified_name = "mode";
    symbol.type = SymbolType::ENUM;
    symbol.size_bytes = 1;
    // Deliberately not in numeric order: the table must sort by value and put -1 first.
    symbol.enum_values = {{"IDLE", 0}, {"RUN", 1}, {"FAULT", -1}};
    record.source = ChannelSource(symbol);
    // The user's map is kept apart from the symbol's names. 3 is not an enum value, so its row is
    // marked "User" and not "Override".
    record.value_aliases.insert_or_assign(3, "three");
    ValueAliasDialog dialog(std::make_shared<const Channel>(record), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Value Aliases — mode");
    EXPECT_EQ(rows_of(dialog), (std::vector<AliasRow>{{"-1", "FAULT", "DWARF"},
                                                      {"0", "IDLE", "DWARF"},
                                                      {"1", "RUN", "DWARF"},
                                                      {"3", "three", "User"}}));

    // A DWARF row selected and given an alias becomes an override.
    dialog.select_value(1);
    EXPECT_EQ(dialog.value_edit()->text(), "1");
    EXPECT_EQ(dialog.alias_edit()->placeholderText(), "override: RUN");
    // The row comes from DWARF alone, so there is no user entry to remove. The button becomes
    // available for rows that have one, such as 3 below.
    EXPECT_FALSE(dialog.remove_button()->isEnabled());
    dialog.alias_edit()->setText(QStringLiteral("RUNNING"));
    dialog.add_button()->click();
    EXPECT_EQ(rows_of(dialog)[2], (AliasRow{"1", "RUNNING", "Override"}));

    // Editing the user entry of 3 to 5 moves it; to a value with a user alias is refused.
    dialog.select_value(3);
    EXPECT_TRUE(dialog.remove_button()->isEnabled());
    // The alias field still holds "three" from the selection, so changing the value alone asks for
    // a move. Hex 0x1 is 1, which received its user alias just above.
    dialog.value_edit()->setText(QStringLiteral("0x1"));
    dialog.add_button()->click();
    EXPECT_EQ(dialog.error_line()->text(), "Value 1 already has a user alias.");
    // The refused move left the entry of 3 selected, so this is a second try at the same move.
    // Binary 101 is 5, which is free.
    dialog.value_edit()->setText(QStringLiteral("0b101"));
    dialog.add_button()->click();
    EXPECT_EQ(dialog.error_line()->text(), "");
    const ValueAliases moved = dialog.result();
    // The result holds the user's entries without the DWARF names: RUNNING for 1 and "three" for
    // 5.
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_EQ(*moved.find(5), "three");
    EXPECT_EQ(moved.find(3), nullptr);

    // Removing the override shows the DWARF name again.
    dialog.select_value(1);
    dialog.remove_button()->click();
    // The override hid the DWARF name without replacing it, so the row stays and falls back to
    // RUN.
    EXPECT_EQ(rows_of(dialog)[2], (AliasRow{"1", "RUN", "DWARF"}));

    // The alias is blank in all three rows, yet the first two complain about the value: the value
    // is checked first. The 7 is valid and gets as far as the alias, where blanks count as empty.
    const std::pair<QString, QString> refused[] = {
        {"010", "Enter a valid integer value."},
        {"", "Enter a valid integer value."},
        {"7", "Enter a non-empty alias."},
    };
    for (const auto& [value, error] : refused) {
        dialog.value_edit()->setText(value);
        dialog.alias_edit()->setText(QStringLiteral("   "));
        dialog.add_button()->click();
        EXPECT_EQ(dialog.error_line()->text(), error) << value.toStdString();
    }
}

TEST(DeleteVariableDialog, ButtonsFollowTheDependentsAndAnswerTheOutcome) {
    // The arguments are the variables to delete, the variables that depend on them and the places
    // that show them. A place alone does not bring up the choice about dependents; the empty
    // second list gives "(none)" and a single Delete button.
    DeleteVariableDialog plain({QStringLiteral("speed")}, {}, {QStringLiteral("Dashboard 1 ▸ Plot 1")}, nullptr);
    EXPECT_EQ(plain.button_texts(), (QStringList{"Cancel", "Delete"}));
    EXPECT_TRUE(plain.body_text().contains(QStringLiteral("<i>(none)</i>")));
    // Without a choice the outcome reads as a cancel, so a dialog that is merely dismissed must
    // not delete anything.
    EXPECT_EQ(plain.result_choice(), DeleteVariableDialog::CANCEL);
    plain.choose(QStringLiteral("Delete"));
    // With no dependents there is nothing more to delete, so plain Delete reports the same outcome
    // as keeping them.
    EXPECT_EQ(plain.result_choice(), DeleteVariableDialog::KEEP_DEPENDENTS);
    EXPECT_EQ(plain.result(), QDialog::Accepted);

    // One dependent variable is enough to split Delete into two buttons, and with several
    // variables the header counts them and lists their names.
    DeleteVariableDialog several({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("sum")}, {}, nullptr);
    EXPECT_EQ(several.button_texts(), (QStringList{"Cancel", "Delete, keep dependents", "Delete with dependents"}));
    EXPECT_EQ(several.header_text(), "<b>2 selected variables</b> (a, b) are used by:");
    several.choose(QStringLiteral("Delete with dependents"));
    EXPECT_EQ(several.result_choice(), DeleteVariableDialog::DELETE_DEPENDENTS);
}

TEST(DependenciesDialog, ShowsOnlyTheBlocksItIsGiven) {
    // Inputs, status and requirement are left unset for this variable, and unset facts produce no
    // block at all.
    DependencyFacts acquired;
    acquired.variable_name = QStringLiteral("speed");
    acquired.calc_users = {QStringLiteral("double_speed")};
    DependenciesDialog plain(acquired, nullptr);
    EXPECT_EQ(plain.windowTitle(), "Variable dependencies");
    EXPECT_FALSE(plain.body_text().contains(QStringLiteral("Inputs:")));
    EXPECT_EQ(plain.status_text(), "");
    EXPECT_EQ(plain.requirement_text(), "");

    DependencyFacts calc;
    calc.variable_name = QStringLiteral("sum");
    calc.inputs = QStringList{QStringLiteral("(missing input)")};
    calc.status = std::make_pair(QStringLiteral("error"), QStringLiteral("Missing input variable"));
    calc.required = false;
    // Set but empty, which differs from unset: the block appears and says that no active
    // instrument requires the variable. `required` works alike, where false gives "Not currently
    // required" and unset gives no text.
    calc.required_by = QStringList{};
    DependenciesDialog full(calc, nullptr);
    EXPECT_TRUE(full.body_text().startsWith(QStringLiteral("<b>Inputs:</b><br>&nbsp;&nbsp;&nbsp;&nbsp;(missing input)")));
    EXPECT_TRUE(full.body_text().contains(QStringLiteral("<i>(not required by any active instrument)</i>")));
    EXPECT_TRUE(full.status_text().contains(QStringLiteral("Error — Missing input variable")));
    EXPECT_TRUE(full.requirement_text().contains(QStringLiteral("Not currently required")));
}

}  // namespace
}  // namespace kelvara::ui
