// The calculated-variable dialog as the user meets it: the ordered
// validation rules with their texts, the trial run, the legend and the
// dependencies lines, the stage rows, editing a stored definition, and the
// expression editor's completion of the word under the cursor.
#include "core/registry_fixtures.h"
#include "core/variables/calc_graph.h"
#include "core/variables/channel_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/variables/calc_definition.h"
#include "ui/dialogs/variables/calc_stage_row.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/dialogs/variables/expression_edit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

using kelvara::testing::add_calc;
using kelvara::testing::restore_channel;

// Several literals here hold characters outside ASCII, such as the dash in the messages, so they
// are decoded as UTF-8.
QString q(const char* s) { return QString::fromUtf8(s); }

// Builds a compiled expression stage to store or compare with. The order of `vars` matters: each
// name stands for the channel input at the same position.
ProcessorConfig expression(const std::string& expr, std::vector<std::string> vars) {
    JsonValue::Array v;
    for (auto& s : vars) v.emplace_back(s);
    return ProcessorConfig{"expression", JsonValue::Object{{"expr", JsonValue(expr)}, {"vars", JsonValue(std::move(v))}}};
}

// Key presses carrying each character, as a keyboard of any layout sends them.
void type_into(ExpressionEdit& edit, const QString& text) {
    for (const QChar c : text) {
        // Return arrives as a carriage return with its own key code. Other characters come with
        // Key_unknown, so the editor can recognise them only by their text.
        const bool newline = c == QLatin1Char('\n');
        QKeyEvent press(QEvent::KeyPress, newline ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                        newline ? QStringLiteral("\r") : QString(c));
        // sendEvent() returns after the editor has handled the key, so each character meets the
        // state left by the one before it.
        QCoreApplication::sendEvent(&edit, &press);
    }
}

struct CalcDialogTest : ::testing::Test {
    // Fresh for each test, so channels added or removed in one do not reach another.
    ChannelRegistry reg{0};
    void SetUp() override {
        // Three acquired channels. The identifier "ms" differs from the name "motor speed", which
        // shows where the dialog uses which, and the space in the name forces quotes in a formula.
        restore_channel(reg, "x", "x", 0x20000000);
        restore_channel(reg, "y", "y", 0x20000004);
        restore_channel(reg, "ms", "motor speed", 0x20000008);
        // A constant never produces samples, so a formula may use it but not rest on it alone.
        reg.add_constant_channel("k", 2.0, std::string("k"));
    }
    // Types `text` into the dialog's expression as the user would.
    static void type_expression(CalcVariableDialog& d, const QString& text) {
        // Emptied first, then typed key by key, so the text takes the same way through the editor
        // as real input.
        d.expression_edit()->set_text(QString());
        type_into(*d.expression_edit(), text);
    }
};

TEST_F(CalcDialogTest, FirstFailingRuleIsShownAndGatesOk) {
    // One dialog serves all rows, so each row also checks that the error of the row before it is
    // cleared.
    CalcVariableDialog d(reg, nullptr);
    EXPECT_EQ(d.windowTitle(), "New Calculated Variable");
    // The rest of these two messages describes the particular failure, so the table gives only the
    // beginning.
    const char* const syntax = "Invalid syntax: ";
    const char* const trial = "Expression could not be evaluated: ";
    // Many rows break more than one rule and show which one is reported first. A blank name wins
    // over a blank expression. "a < b < c" reports its unknown names, while "x < y < x" with known
    // names gets as far as the trial run. A repeated unknown name is listed once. Only a divisor
    // written as a plain zero counts as division by zero: "x / 0" and "x % (0)" fail, but "x / -0"
    // and "x / (y - y)" pass.
    const struct {
        const char* name;
        const char* expr;
        const char* error;  // exact, or a prefix when it ends with ": "
    } cases[] = {
        {"", "x", "Enter a name for the calculated variable."},
        {"  ", "", "Enter a name for the calculated variable."},
        {"v", "   ", "Enter an expression, e.g. `a * b`."},
        {"v", "zz + zz + 'q' + @a.b", "Unknown variable(s): zz, 'q', @a.b"},
        {"v", "x[-0]", "A sample delay must be at least 1 \u2014 x[-1] is the previous sample."},
        {"v", "x[-100001]", "A sample delay must be at most 100000 samples."},
        {"v", "pi[-1] + x", "A sample delay applies to a variable, and 'pi' is not one."},
        {"v", "x +", syntax},
        {"v", "x y", syntax},
        {"v", "a < b < c", "Unknown variable(s): a, b, c"},
        {"v", "t * 2", "Reference at least one existing variable by name (use @name for dotted/array names, 'name' "
                       "for names with spaces or symbols). `t` alone is not enough \u2014 a calculated variable is "
                       "sampled whenever its inputs are."},
        {"v", "k * 2 + @k", "Reference at least one acquired or calculated variable \u2014 a formula over constants "
                            "alone never gets a sample. A constant on its own can be put on an instrument directly."},
        {"v", "x / 0", "Division by zero in the expression."},
        {"v", "x // 0.0", "Division by zero in the expression."},
        {"v", "sin(x % (0))", "Division by zero in the expression."},
        {"v", "x[0]", trial},
        {"v", "x[-1.5]", trial},
        {"v", "(x + y)[-1]", trial},
        {"v", "x < y < x", trial},
        {"v", "x / -0", ""},
        {"v", "x / (y - y)", ""},
        {"v", "x[-100000] * k", ""},
        {"v", "'motor speed' - @x\n  + x[ - 2 ]", ""},
        {"v", "2*x + x[-1]", ""},
    };
    for (const auto& c : cases) {
        d.name_edit()->setText(q(c.name));
        type_expression(d, q(c.expr));
        const QString error = d.error_line()->text();
        const QString want = q(c.error);
        // A prefix alone is not enough: the size check demands that some detail follows the colon.
        if (want.endsWith(QStringLiteral(": "))) {
            EXPECT_TRUE(error.startsWith(want) && error.size() > want.size()) << c.expr << " -> " << error.toStdString();
        } else {
            EXPECT_EQ(error, want) << c.expr;
        }
        // An empty expected error means a valid definition, so the OK button and the status line
        // must both agree with the error line.
        EXPECT_EQ(d.ok_button()->isEnabled(), want.isEmpty()) << c.expr;
        EXPECT_TRUE(d.dependencies_line()->text().endsWith(want.isEmpty() ? "Status:  OK" : "Status:  Error"));
    }
}

TEST_F(CalcDialogTest, AcceptedResultHoldsTheCompiledStageThenTheRows) {
    CalcVariableDialog d(reg, nullptr);
    // The blanks around the name are there to be trimmed; the result holds "power".
    d.name_edit()->setText(QStringLiteral("  power  "));
    // "motor speed" is no identifier, so the compiled text uses "_calc_v0" in its place. `x` and
    // `@x` name the same channel and share one input, which leaves three inputs for four
    // references.
    type_expression(d, QStringLiteral("'motor speed' * x + @x[-1] + k"));
    d.add_stage("scale");
    d.add_stage("abs");
    d.add_stage("convert");
    // Row 1 is the absolute value, which has nothing to set, so only rows 0 and 2 are changed.
    d.stage_rows()[0]->gain()->setValue(2.5);
    d.stage_rows()[2]->convert_box()->setCurrentText(QStringLiteral("INT16"));
    // Inputs appear in order of first use and under their display names, while the result below
    // holds identifiers: "motor speed" here is "ms" there.
    EXPECT_EQ(d.dependencies_line()->text(), "Inputs:  motor speed, x, k\nUsed by:  (none)\nStatus:  OK");
    d.accept();
    // An ASSERT, because the result is dereferenced on the next line.
    ASSERT_TRUE(d.result());
    const CalcResult& r = *d.result();
    EXPECT_EQ(r.name, "power");
    EXPECT_EQ(r.inputs, (std::vector<std::string>{"ms", "x", "k"}));
    // The expression comes first, followed by the three rows in the order shown: 1 + 3 = 4.
    ASSERT_EQ(r.pipeline.size(), 4u);
    EXPECT_EQ(r.pipeline[0], expression("_calc_v0 * x + x[-1] + k", {"_calc_v0", "x", "k"}));
    EXPECT_EQ(r.pipeline[1], (ProcessorConfig{"scale", JsonValue::Object{{"gain", JsonValue(2.5)}}}));
    EXPECT_EQ(r.pipeline[2], (ProcessorConfig{"abs", {}}));
    EXPECT_EQ(r.pipeline[3], (ProcessorConfig{"convert", JsonValue::Object{{"sym_type", JsonValue("INT16")}}}));
}

TEST_F(CalcDialogTest, InvalidDefinitionAtOkWarnsAndStaysOpen) {
    std::vector<QString> boxes;
    ModalHooks hooks;
    // Answers the warning box at once; otherwise it would wait for a click.
    hooks.run_dialog = [&boxes](QDialog& box) {
        boxes.push_back(box.windowTitle());
        return 0;
    };
    ScopedModalHooks scoped(hooks);
    CalcVariableDialog d(reg, nullptr);
    // The name is valid and the expression is left empty, so exactly one rule is broken.
    d.name_edit()->setText(QStringLiteral("v"));
    // Called directly, since the disabled OK button would not let a click through. accept()
    // therefore has to validate on its own.
    d.accept();
    EXPECT_EQ(boxes, std::vector<QString>{QStringLiteral("Invalid definition")});
    EXPECT_FALSE(d.result());
}

TEST_F(CalcDialogTest, StageRowsAddMoveRemoveAndKeepTheirValuesPerType) {
    // The last two arguments preset the expression and the name, which makes the dialog valid from
    // the start.
    CalcVariableDialog d(reg, nullptr, nullptr, QStringLiteral("x"), QStringLiteral("x_calc"));
    EXPECT_EQ(d.name_edit()->text(), "x_calc");
    EXPECT_TRUE(d.ok_button()->isEnabled());
    QMenu* menu = d.add_stage_button()->menu();
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    // The order is checked because the rest of this test, and the one after it, pick actions by
    // index.
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"Scale (gain)", "Offset (bias)", "Low-pass filter", "Integrate (\u222b dt)",
                                   "Absolute value", "Type conversion"}));
    menu->actions()[2]->trigger();  // low-pass, default cutoff 5 Hz
    menu->actions()[1]->trigger();  // offset
    ASSERT_EQ(d.stage_rows().size(), 2u);
    EXPECT_EQ(d.stage_rows()[0]->config(), (ProcessorConfig{"lowpass", JsonValue::Object{{"cutoff_hz", JsonValue(5.0)}}}));

    // A page keeps its value while the type is switched away and back.
    CalcStageRow* row = d.stage_rows()[1];
    // Each type has its own page of values. The scale page was never touched, so switching to it
    // gives the default gain of 1.0, and switching back finds 3.25 again.
    row->offset()->setValue(3.25);
    row->type_box()->setCurrentIndex(0);
    EXPECT_EQ(row->config(), (ProcessorConfig{"scale", JsonValue::Object{{"gain", JsonValue(1.0)}}}));
    row->type_box()->setCurrentIndex(1);
    EXPECT_EQ(row->config(), (ProcessorConfig{"offset", JsonValue::Object{{"offset", JsonValue(3.25)}}}));

    // The first row up and the last row down do nothing; otherwise rows swap.
    CalcStageRow* first = d.stage_rows()[0];
    // `first` is at the top and `row` at the bottom, so both clicks push against an end of the
    // list.
    first->up_button()->click();
    row->down_button()->click();
    EXPECT_EQ(d.stage_rows(), (std::vector<CalcStageRow*>{first, row}));
    row->up_button()->click();
    // Pointers are compared, so this also shows that moving keeps the same row objects, with their
    // values, and does not build new ones.
    EXPECT_EQ(d.stage_rows(), (std::vector<CalcStageRow*>{row, first}));
    // `row` is not used after this click, as the dialog has given it up.
    row->remove_button()->click();
    EXPECT_EQ(d.stage_rows(), std::vector<CalcStageRow*>{first});
}

// Every added stage makes the open window taller: no wrapped line (the
// hint's last one above all) is squeezed under the expression box.
TEST_F(CalcDialogTest, AddingStagesGrowsTheWindowInsteadOfHidingTheHint) {
    CalcVariableDialog d(reg, nullptr, nullptr, QStringLiteral("x"), QStringLiteral("x_calc"));
    // Heights mean something only once the window is laid out on screen, so it is shown and waited
    // for.
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QLabel* hint = nullptr;
    for (QLabel* label : d.findChildren<QLabel*>()) {
        // The hint is recognised by the beginning of its text; changing that wording means
        // changing it here too.
        if (label->text().startsWith(QStringLiteral("Type an expression"))) hint = label;
    }
    ASSERT_NE(hint, nullptr);
    QMenu* menu = d.add_stage_button()->menu();
    for (int stage = 1; stage <= 4; ++stage) {
        const int before = d.height();
        // Alternates between two kinds of stage: 1 and 3 add index 2, the low-pass filter, and 2
        // and 4 add index 5, the type conversion.
        menu->actions()[stage % 2 == 0 ? 5 : 2]->trigger();
        // Qt posts layout changes as events for later. Delivering them now makes the heights below
        // those of the window with the new row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_GT(d.height(), before) << stage;
        for (const QLabel* label : d.findChildren<QLabel*>()) {
            // Only visible labels with wrapped text can lose lines; the others have no height that
            // depends on their width.
            if (!label->wordWrap() || !label->isVisible() || label->text().isEmpty()) continue;
            // heightForWidth() gives the height the text needs at the label's present width, so a
            // smaller label would cut off a line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << stage << ": " << label->text().left(30).toStdString();
        }
        // Both points are mapped into the dialog, as the two widgets may have different parents.
        // The hint's lower edge must not lie below the editor's upper edge.
        EXPECT_LE(hint->mapTo(&d, QPoint(0, hint->height())).y(), d.expression_edit()->mapTo(&d, QPoint(0, 0)).y())
            << stage;
    }
}

TEST_F(CalcDialogTest, StoredStagesLoadRoundedClampedOrAsTheDefaultRow) {
    // What is stored and what the row gives back after loading it. Numbers are rounded to six
    // decimals, 1.23456789 to 1.234568, and limited to a range: a cutoff of 0.0 becomes 0.0001 and
    // an offset of 5e13 becomes 1e12. A value of the wrong kind gives the default of its field, an
    // unknown conversion type gives FLOAT32, and an unknown stage gives a scale of 1.0.
    struct Case {
        ProcessorConfig stored;
        ProcessorConfig loaded;
    } const cases[] = {
        {{"scale", JsonValue::Object{{"gain", JsonValue(1.23456789)}}},
         {"scale", JsonValue::Object{{"gain", JsonValue(1.234568)}}}},
        {{"lowpass", JsonValue::Object{{"cutoff_hz", JsonValue(0.0)}}},
         {"lowpass", JsonValue::Object{{"cutoff_hz", JsonValue(0.0001)}}}},
        {{"offset", JsonValue::Object{{"offset", JsonValue(5e13)}}},
         {"offset", JsonValue::Object{{"offset", JsonValue(1e12)}}}},
        {{"offset", JsonValue::Object{{"offset", JsonValue("junk")}}},
         {"offset", JsonValue::Object{{"offset", JsonValue(0.0)}}}},
        {{"fft", JsonValue::Object{{"n", JsonValue(8)}}}, {"scale", JsonValue::Object{{"gain", JsonValue(1.0)}}}},
        {{"convert", JsonValue::Object{{"sym_type", JsonValue("UINT64")}}},
         {"convert", JsonValue::Object{{"sym_type", JsonValue("UINT64")}}}},
        {{"convert", JsonValue::Object{{"sym_type", JsonValue("COMPLEX")}}},
         {"convert", JsonValue::Object{{"sym_type", JsonValue("FLOAT32")}}}},
        {{"integrate", {}}, {"integrate", {}}},
    };
    for (const Case& c : cases) {
        // The three callbacks that tie a row to its dialog are left empty, so the row is tested by
        // itself.
        CalcStageRow row({[](CalcStageRow*) {}, [](CalcStageRow*, int) {}, [] {}});
        row.set_config(c.stored);
        // Loading is not always faithful: a stage that was only opened and read back may already
        // differ from the stored one.
        EXPECT_EQ(row.config(), c.loaded) << c.stored.type;
    }
}

TEST_F(CalcDialogTest, EditingShowsCurrentNamesAndLeavesItselfOut) {
    CalcChannelSpec spec;
    spec.name = "power";
    spec.channel_id = "p";
    // Identifiers, paired by position with the names in the expression: "motor_speed" stands for
    // "ms". The dialog uses this pairing to show the current name of the channel.
    spec.inputs = {"ms", "x"};
    spec.stages = {expression("motor_speed * x[-1]", {"motor_speed", "x"}),
                   ProcessorConfig{"scale", JsonValue::Object{{"gain", JsonValue(1.23456789)}}}};
    const ChannelPtr power = reg.add_calc_channel(spec);
    // Reads the channel under edit, which fills the "Used by" line and later provides the cycle.
    add_calc(reg, "user", {"p"}, "user of power");

    CalcVariableDialog d(reg, nullptr, power);
    EXPECT_EQ(d.windowTitle(), "Edit Calculated Variable");
    EXPECT_EQ(d.name_edit()->text(), "power");
    // The stored "motor_speed" is replaced by the channel's name as it is now, in quotes because
    // of the space.
    EXPECT_EQ(d.expression_edit()->text(), "'motor speed' * x[-1]");
    ASSERT_EQ(d.stage_rows().size(), 1u);
    EXPECT_DOUBLE_EQ(d.stage_rows()[0]->gain()->value(), 1.234568);
    EXPECT_EQ(d.dependencies_line()->text(), "Inputs:  motor speed, x\nUsed by:  user of power\nStatus:  OK");
    EXPECT_TRUE(d.ok_button()->isEnabled());
    // The comma makes the search precise: "user of power" also contains the word, but its closing
    // quote comes before the comma.
    EXPECT_FALSE(d.legend_line()->text().contains(QStringLiteral("power,"))) << "it cannot reference itself";

    // Reading one of its own users closes a cycle: the registry's text.
    type_expression(d, QStringLiteral("'user of power' + x"));
    // "user of power" reads this channel already, so reading it back would make each depend on the
    // other.
    EXPECT_EQ(d.error_line()->text(), q(std::string(CALC_CYCLE_TEXT).c_str()));

    // An input that was deleted shows its stored identifier, reported unknown.
    reg.remove_channel("user");
    // The stored definition still names "ms" as an input, but no channel answers to it any more.
    reg.remove_channel("ms");
    // Fetched anew by its identifier, and opened in a second dialog so that the definition is
    // loaded again.
    CalcVariableDialog gone(reg, nullptr, reg.channel("p"));
    EXPECT_EQ(gone.expression_edit()->text(), "motor_speed * x[-1]");
    EXPECT_EQ(gone.error_line()->text(), "Unknown variable(s): motor_speed");
}

TEST_F(CalcDialogTest, StoredFormsThatDoNotPairUpShowAsStored) {
    CalcChannelSpec spec;
    spec.name = "odd";
    spec.inputs = {"x"};
    // Two names against a single input: no pairing by position is possible, so the text is shown
    // as it was stored.
    spec.stages = {expression("a + b", {"a", "b"})};
    const ChannelPtr odd = reg.add_calc_channel(spec);
    CalcVariableDialog d(reg, nullptr, odd);
    EXPECT_EQ(d.expression_edit()->text(), "a + b");

    // A first stage that is no expression: every stage becomes a row.
    spec.name = "rows";
    // The same spec is used again with other stages. The editor stays empty because there is no
    // expression to show, and both stages must appear as rows so that none is lost.
    spec.stages = {ProcessorConfig{"abs", {}}, ProcessorConfig{"offset", {}}};
    const ChannelPtr rows = reg.add_calc_channel(spec);
    CalcVariableDialog r(reg, nullptr, rows);
    EXPECT_EQ(r.expression_edit()->text(), "");
    EXPECT_EQ(r.stage_rows().size(), 2u);
}

TEST(CalcLegend, ListsTheFirstTwelveFormsByCodePoint) {
    ChannelRegistry reg(0);
    // Made from an empty registry, so the first check sees the text for no variables at all.
    pipeline::NameMap names = name_map_of(reg, {});
    EXPECT_EQ(legend_text(names), "No variables available \u2014 add some to the registry.");
    // The added zero makes the order by code point equal to the order of the numbers: "v09" comes
    // before "v10".
    for (int i = 0; i < 15; ++i) names.add("v" + std::string(i < 10 ? "0" : "") + std::to_string(i), "id");
    names.add("a b", "id2");
    // `t` has a meaning of its own in a formula, so a variable of that name is listed as "@t".
    names.add("t", "id3");
    const QString text = legend_text(names);
    // A quote sorts before "@", and "@" before letters. Those two entries and v00 to v09 fill the
    // twelve places.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Available:  'a b',  @t,  v00,  v01,  ")) &&
                text.contains(QStringLiteral(",  v09,  \u2026")))
        << text.toStdString();
    // 15 + 2 = 17 names, less the 12 shown, leaves 5.
    EXPECT_TRUE(text.endsWith(QStringLiteral(",  \u2026 (+5 more)"))) << text.toStdString();
}

TEST(CalcTrialRun, SizedByTheLargestDelayAndCapped) {
    // Leaves out the names, since trial_run() gets them separately.
    const auto stage = [](const char* expr) {
        return std::vector<ProcessorConfig>{
            ProcessorConfig{"expression", JsonValue::Object{{"expr", JsonValue(expr)}}}};
    };
    // The last argument is the largest delay in the expression. No value returned means success;
    // otherwise the result describes the failure.
    EXPECT_EQ(trial_run(stage("x[-100000]"), {"x"}, 100000), std::nullopt) << "an empty output is no failure";
    EXPECT_EQ(trial_run(stage("x[-4] - x"), {"x"}, 4), std::nullopt);
    EXPECT_NE(trial_run(stage("x + nope"), {"x"}, 0), std::nullopt);
    // The expression itself is fine here, so the failure has to come from the stage added behind
    // it.
    auto unknown_stage = stage("x");
    unknown_stage.push_back(ProcessorConfig{"fft", {}});
    EXPECT_NE(trial_run(unknown_stage, {"x"}, 0), std::nullopt);
}

// ---- the expression editor's completion

struct ExpressionEditTest : ::testing::Test {
    // The words are chosen for the counts below: five begin with "@g", two with "'mp" in different
    // case, and "sqrt" is the only one beginning with "sq".
    ExpressionEdit edit{QStringList{"speed", "Speed_2", "sin", "sqrt", "@g.c", "@g.d", "@g.e", "@g.f", "@g.h",
                                    "'mpu x'", "'Mpu y'", "'other'"}};
    void SetUp() override {
        edit.resize(300, 100);
        edit.show();
    }
};

TEST_F(ExpressionEditTest, WordUnderTheCursor) {
    // The word runs back from the cursor. A minus or an opening bracket ends a plain word, so
    // "x[-1" leaves "1", but after "@" the bracket belongs to the name. An open quote takes in
    // everything after it, including blanks, commas and other kinds of quote; once closed, as in
    // "'a b' + c", it no longer counts.
    const struct {
        const char* text;
        int cursor;  // -1: the end
        const char* word;
    } cases[] = {
        {"a + spe", -1, "spe"},
        {"a + @g.c", -1, "@g.c"},
        {"a + @arr[3", -1, "@arr[3"},
        {"x[-1", -1, "1"},
        {"a * 'mpu_data.\u03c9_z, \u00b0", -1, "'mpu_data.\u03c9_z, \u00b0"},
        {"'a b' + c", -1, "c"},
        {"'it\"s", -1, "'it\"s"},
        {"speed", 3, "spe"},
        {"a + ", -1, ""},
    };
    for (const auto& c : cases) {
        edit.set_text(q(c.text));
        // Left alone for -1, because set_text() puts the cursor at the end.
        if (c.cursor >= 0) edit.set_cursor_position(c.cursor);
        EXPECT_EQ(edit.current_word(), q(c.word)) << c.text;
    }
}

// A click or Tab must reach the editor: its completion popup never takes the
// keyboard, and that must not leave the editor without focus either.
TEST_F(ExpressionEditTest, TakesTheKeyboardByClickAndTab) {
    EXPECT_EQ(edit.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(edit.popup()->focusPolicy(), Qt::NoFocus);
    // In Qt, a focus policy set on a widget is passed on to its focus proxy. The popup's NoFocus
    // could therefore reach the editor, which is why both policies are checked.
    EXPECT_EQ(edit.popup()->focusProxy(), &edit);
}

TEST_F(ExpressionEditTest, PredictsFromPrefixCaseInsensitively) {
    type_into(edit, QStringLiteral("@"));
    ASSERT_TRUE(edit.popup_visible());
    EXPECT_EQ(edit.completer()->completionCount(), 5);
    EXPECT_EQ(edit.highlighted(), "@g.c");
    edit.set_text(QString());
    type_into(edit, QStringLiteral("'mp"));
    // "'mpu x'" and "'Mpu y'" both match the typed "'mp"; "'other'" does not.
    EXPECT_EQ(edit.completer()->completionCount(), 2);
    EXPECT_EQ(edit.highlighted(), "'Mpu y'") << "sorted by code point: capitals first";
    edit.set_text(QString());
    // The word under the cursor is "1", which begins none of the entries, so typing a delay opens
    // no popup.
    type_into(edit, QStringLiteral("x[-1"));
    EXPECT_FALSE(edit.popup_visible());
}

TEST_F(ExpressionEditTest, KeysMoveTheHighlightAndAccept) {
    // Records each textEdited signal, to tell edits by the user from texts loaded by the program.
    QSignalSpy edited(&edit, &ExpressionEdit::textEdited);
    type_into(edit, QStringLiteral("@"));
    ASSERT_TRUE(edit.popup_visible());
    // The five matches are rows 0 to 4, from "@g.c" to "@g.h". The arrow keys go round at the
    // ends, while the page keys stop there.
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.highlighted(), "@g.h") << "from the first back to the last";
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.highlighted(), "@g.c");
    QTest::keyClick(&edit, Qt::Key_PageDown);
    EXPECT_EQ(edit.highlighted(), "@g.h") << "the fifth row";
    QTest::keyClick(&edit, Qt::Key_PageDown);
    EXPECT_EQ(edit.highlighted(), "@g.h") << "stops at the last";
    QTest::keyClick(&edit, Qt::Key_PageUp);
    EXPECT_EQ(edit.highlighted(), "@g.c");
    QTest::keyClick(&edit, Qt::Key_Down);
    // While the popup is open, Return takes the highlighted entry, row 1 after the last Down, and
    // adds no new line.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "@g.d");
    EXPECT_FALSE(edit.popup_visible());
    // Accepting an entry counts as an edit by the user, so the signal carries the completed text.
    EXPECT_EQ(edited.last().at(0).toString(), "@g.d");

    // Escape hides the popup and goes no further.
    type_into(edit, QStringLiteral(" + s"));
    ASSERT_TRUE(edit.popup_visible());
    // Built by hand because the test needs to see afterwards whether the event was accepted. An
    // ignored Escape would go on to the parent, where a dialog closes on it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(edit.popup_visible());

    // Tab accepts; the text after the cursor stays.
    edit.set_text(QStringLiteral("sq(x)"));
    // Behind "sq", so the word to complete ends there and "(x)" lies after the cursor.
    edit.set_cursor_position(2);
    // Right and then Left ends at position 2 again, but by way of key presses.
    QTest::keyClick(&edit, Qt::Key_Right);
    QTest::keyClick(&edit, Qt::Key_Left);  // cursor movement alone predicts
    ASSERT_TRUE(edit.popup_visible());
    EXPECT_EQ(edit.highlighted(), "sqrt");
    QTest::keyClick(&edit, Qt::Key_Tab);
    EXPECT_EQ(edit.text(), "sqrt(x)");
    // Behind the inserted word, whose four letters end at position 4, and before the bracket.
    EXPECT_EQ(edit.cursor_position(), 4);

    // Loading a text emits nothing.
    const int before = static_cast<int>(edited.count());
    edit.set_text(QStringLiteral("speed"));
    EXPECT_EQ(edited.count(), before);
}

TEST_F(ExpressionEditTest, HiddenPopupLeavesReturnToTheEditor) {
    // Loading a text opens no popup, so Return is an ordinary key here and adds the line break.
    edit.set_text(QStringLiteral("a +"));
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "a +\n");
}

}  // namespace
}  // namespace kelvara::ui
