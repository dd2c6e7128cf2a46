/*
 * Lets the user build a calculated variable from a name, an expression and a list of stage rows,
 * and turns the accepted state into a CalcResult. Every edit ends in refresh(), which gathers the
 * widgets into a CalcDefinition, runs check_calc_definition and spreads the outcome over the error
 * line, the dependency text and the OK button. rows_ holds the order of the stages, and the layout
 * is rebuilt from it after a move. accept() runs the check once more and stores the result before
 * closing.
 */
#include "ui/dialogs/variables/calc_variable.h"

#include "core/variables/channel_registry.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/common/editor_lines.h"
#include "ui/dialogs/variables/calc_definition.h"
#include "ui/dialogs/variables/calc_stage_row.h"
#include "ui/dialogs/variables/expression_edit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include "ui/dialogs/common/themed_message_box.h"
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

// Shown as rich text, so a literal angle bracket or ampersand added here has to be escaped.
const char* const HINT =
    "Type an expression using variable names, e.g. <code>Battery_Voltage * Battery_Current</code>. Names are "
    "auto-completed; recognised ones become inputs.<br><b>@</b> for a dotted/array name: "
    "<code>@g_test.counter</code>, <code>@arr[3]</code><br><b>Quotes</b> for spaces, units or symbols: "
    "<code>'mpu_data.\u03c9_z,\u00b0/s'</code><br><b>[-n]</b> for an earlier sample: <code>x - x[-1]</code> (the "
    "result starts n samples later)<br><b>t</b> is the time in seconds from the start of the run, so "
    "<code>(x - x[-1]) / (t - t[-1])</code> is a derivative<br>Constants are referenced exactly like variables.";

}  // namespace

CalcVariableDialog::CalcVariableDialog(const ChannelRegistry& registry, QWidget* parent,
                                       std::shared_ptr<const Channel> channel, const QString& seed_expression,
                                       const QString& seed_name)
    : QDialog(parent), registry_(registry), channel_(std::move(channel)) {
    setObjectName(QStringLiteral("calc_variable_dialog"));
    setWindowTitle(channel_ ? QStringLiteral("Edit Calculated Variable") : QStringLiteral("New Calculated Variable"));
    setModal(true);
    setMinimumWidth(MIN_WIDTH);
    // The edited variable's own id is left out, so its name is not offered in the completions or
    // the legend. This must come before the expression field, whose word list is made from names_.
    names_ = name_map_of(registry_, channel_ ? channel_->id : std::string());

    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(8);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(channel_ ? qtext(channel_->display_name()) : seed_name);
    name_->setPlaceholderText(QStringLiteral("Calculated variable name"));
    form->addRow(QStringLiteral("Name:"), name_);
    column->addLayout(form);

    auto* expression_box = new QGroupBox(QStringLiteral("Expression"));
    auto* expression_column = new QVBoxLayout(expression_box);
    auto* hint = new QLabel(QString::fromUtf8(HINT));
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    expression_column->addWidget(hint);
    expr_ = new ExpressionEdit(completion_words(names_));
    expression_column->addWidget(expr_);
    legend_ = make_hint_line(QString(), expression_box);
    legend_->setObjectName(QStringLiteral("legend_line"));
    {
        // The themes' mid colour sits too close to their window colour for
        // a line that is read, not just glanced at: the placeholder grey.
        QPalette palette = legend_->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        legend_->setPalette(palette);
    }
    expression_column->addWidget(legend_);
    error_ = make_error_line(expression_box);
    expression_column->addWidget(error_);
    column->addWidget(expression_box);

    auto* deps_box = new QGroupBox(QStringLiteral("Dependencies"));
    auto* deps_column = new QVBoxLayout(deps_box);
    deps_ = new QLabel;
    deps_->setObjectName(QStringLiteral("dependencies_line"));
    deps_->setTextFormat(Qt::PlainText);
    deps_->setWordWrap(true);
    deps_column->addWidget(deps_);
    column->addWidget(deps_box);

    auto* stages_box = new QGroupBox(QStringLiteral("Transform stages (applied in order)"));
    auto* stages_column = new QVBoxLayout(stages_box);
    rows_layout_ = new QVBoxLayout;
    stages_column->addLayout(rows_layout_);
    add_stage_ = new QPushButton(QStringLiteral("Add stage \u25be"));
    make_stage_menu(add_stage_, [this](std::string_view type) { add_stage(type); });
    stages_column->addWidget(add_stage_, 0, Qt::AlignLeft);
    column->addWidget(stages_box);
    column->addStretch(1);
    ok_ = add_ok_cancel(this, column);

    // The stored definition, or the seeds.
    if (channel_) {
        const auto& chain = channel_->processor_chain;
        // A leading expression stage goes to the text field and the rest become rows: a chain of
        // expression, scale, abs gives two rows, starting at index 1. Without a leading
        // expression, the rows start at index 0 and the expression field stays empty.
        const bool leads_with_expression = !chain.empty() && chain.front().type == "expression";
        if (leads_with_expression) expr_->set_text(typed_form_of(*channel_, registry_));
        for (size_t i = leads_with_expression ? 1 : 0; i < chain.size(); ++i) append_row()->set_config(chain[i]);
    } else {
        expr_->set_text(seed_expression);
    }

    connect(name_, &QLineEdit::textChanged, this, &CalcVariableDialog::refresh);
    connect(expr_, &ExpressionEdit::textEdited, this, &CalcVariableDialog::refresh);
    // Loading the rows above already fires their changed callbacks. refresh() ignores them until
    // this flag is set, so the stored chain is checked once when complete rather than after each
    // row.
    built_ = true;
    refresh();
}

CalcVariableDialog::~CalcVariableDialog() = default;

// Adds a row with its default type and does not refresh; callers configure the row first. The row
// is created without a parent, and adding it to the layout makes it a child of the stages box,
// which then owns it. rows_ holds plain pointers only.
CalcStageRow* CalcVariableDialog::append_row() {
    CalcStageRow::Callbacks callbacks;
    callbacks.remove = [this](CalcStageRow* row) { remove_row(row); };
    callbacks.move = [this](CalcStageRow* row, int step) { move_row(row, step); };
    callbacks.changed = [this] { refresh(); };
    auto* row = new CalcStageRow(std::move(callbacks));
    rows_.push_back(row);
    rows_layout_->addWidget(row);
    return row;
}

void CalcVariableDialog::add_stage(std::string_view type) {
    CalcStageRow* row = append_row();
    row->set_config(ProcessorConfig{std::string(type), {}});
    // Needed even though set_config can trigger a refresh itself: adding "scale" leaves a new row
    // at its first type and default gain, so no widget signal fires.
    refresh();
    // The window grows by the new row instead of squeezing the wrapped hint
    // under the expression box. A widget added to a shown layout appears
    // only once the event loop runs: show it now so that it is measured.
    if (isVisible()) {
        row->show();
        grow_to_fit(this);
    }
}

void CalcVariableDialog::remove_row(CalcStageRow* row) {
    // The row leaves rows_ before the refresh, because definition() reads every row still listed
    // there.
    rows_.erase(std::remove(rows_.begin(), rows_.end(), row), rows_.end());
    rows_layout_->removeWidget(row);
    // Taking a widget out of a layout does not hide it, so without this it would stay on screen
    // until it is deleted.
    row->hide();
    // This runs inside the click handler of the row's own remove button. Deleting the row at once
    // would destroy the sender while its signal is still being delivered.
    row->deleteLater();
    refresh();
}

// Swaps the row with its neighbour. With rows a, b, c, moving c by -1 takes index 2 to 1 and gives
// a, c, b. Moving the first row up or the last one down falls outside the list and does nothing.
void CalcVariableDialog::move_row(CalcStageRow* row, int step) {
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    if (it == rows_.end()) return;
    // Signed arithmetic lets the first row's target become -1, which the range test below can then
    // catch.
    const auto at = static_cast<long>(it - rows_.begin());
    const long to = at + step;
    if (to < 0 || to >= static_cast<long>(rows_.size())) return;
    std::swap(rows_[static_cast<size_t>(at)], rows_[static_cast<size_t>(to)]);
    relayout_rows();
    refresh();
}

// addWidget appends at the end, so all rows are taken out first and then added back in the order
// of rows_. removeWidget neither deletes nor reparents them.
void CalcVariableDialog::relayout_rows() {
    for (CalcStageRow* row : rows_) rows_layout_->removeWidget(row);
    for (CalcStageRow* row : rows_) rows_layout_->addWidget(row);
}

// Snapshot of the widgets for the check. Name and expression go in untrimmed, and channel_id keeps
// NEW_CALC_ID unless an existing variable is edited.
CalcDefinition CalcVariableDialog::definition() const {
    CalcDefinition definition;
    definition.name = name_->text().toStdString();
    definition.expression = expr_->text().toStdString();
    for (const CalcStageRow* row : rows_) definition.stages.push_back(row->config());
    if (channel_) definition.channel_id = channel_->id;
    return definition;
}

QString CalcVariableDialog::validation_error() const {
    return check_calc_definition(registry_, names_, definition()).error;
}

QString CalcVariableDialog::dependencies_text(const CalcCheck& check) const {
    QStringList inputs;
    for (const std::string& id : check.translation.input_ids) {
        // Ids that the registry does not resolve are skipped, so this list can be shorter than
        // input_ids.
        if (const ChannelPtr ch = registry_.channel(id)) inputs << qtext(ch->display_name());
    }
    QStringList users;
    if (channel_) {
        for (const ChannelPtr& ch : registry_.calc_users(channel_->id)) users << qtext(ch->display_name());
    }
    const QString none = QStringLiteral("(none)");
    // The three texts go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a variable whose name contains "%2" would have that part replaced by the next
    // text.
    return QStringLiteral("Inputs:  %1\nUsed by:  %2\nStatus:  %3")
        .arg(inputs.isEmpty() ? none : inputs.join(QStringLiteral(", ")),
             users.isEmpty() ? none : users.join(QStringLiteral(", ")),
             check.valid() ? QStringLiteral("OK") : QStringLiteral("Error"));
}

void CalcVariableDialog::refresh() {
    if (!built_) return;
    legend_->setText(legend_text(names_));
    // One check feeds the dependency text, the error line and the button, so the three cannot
    // disagree. It includes the trial run and is repeated on every edit.
    const CalcCheck check = check_calc_definition(registry_, names_, definition());
    deps_->setText(dependencies_text(check));
    error_->setText(check.error);
    ok_->setEnabled(check.valid());
}

void CalcVariableDialog::accept() {
    // Checked afresh because accept() is public and can be called without going through the OK
    // button.
    const CalcCheck check = check_calc_definition(registry_, names_, definition());
    if (!check.valid()) {
        ThemedMessageBox box(QMessageBox::Warning, QStringLiteral("Invalid definition"), check.error, QMessageBox::Ok, this);
        modal_hooks().run_dialog(box);
        return;
    }
    // Stored before QDialog::accept(), which emits accepted, so that a handler of that signal
    // already finds the result. The name is trimmed here, whereas the check received it as typed.
    result_ = CalcResult{name_->text().trimmed().toStdString(), check.translation.input_ids, check.pipeline};
    QDialog::accept();
}

}  // namespace kelvara::ui
