/*
 * Keeps two sets of names apart: dwarf_, filled once from the variable's enumerators, and user_,
 * the one that edits change. rebuild() merges both into the table, and selecting a row loads it
 * into the form below. edited_ holds the value of the user alias being edited, or nothing, and
 * on_add() uses it to tell a change from a new entry. on_add() and on_remove() alter user_, then
 * call rebuild() and clear_form() in that order. The channel itself is untouched; the caller takes
 * the new aliases from result().
 */
#include "ui/dialogs/variables/value_aliases.h"

#include "core/variables/literal_parse.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvara::ui {
namespace {
// Put back by on_selection() and clear_form() after the field has shown an override hint.
const QString ALIAS_PLACEHOLDER = QStringLiteral("e.g. RUNNING");
}

// `channel` must not be null. Its names are copied into the two maps here.
ValueAliasDialog::ValueAliasDialog(std::shared_ptr<const Channel> channel, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("value_alias_dialog"));
    setWindowTitle(QStringLiteral("Value Aliases — ") + QString::fromStdString(channel->display_name()));
    setModal(true);
    setMinimumSize(420, 380);
    if (channel->source) {
        // Enumerators may share a value; the last one then gives the name, so IDLE = 0 followed by
        // FIRST = 0 shows FIRST.
        for (const EnumeratorInfo& e : channel->source->symbol.enum_values) dwarf_[e.value] = e.name;
    }
    for (const auto& [value, name] : channel->value_aliases) user_[value] = name;

    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(8);
    column->addWidget(make_hint_line(QStringLiteral("Map raw values this variable can take to readable names. A "
                                                    "DWARF-derived name is read-only; entering your own alias for the "
                                                    "same value overrides it."),
                                     body));
    table_ = new QTableWidget(0, 3, body);
    table_->setHorizontalHeaderLabels({QStringLiteral("Value"), QStringLiteral("Alias"), QStringLiteral("Source")});
    table_->verticalHeader()->setVisible(false);
    // Cells are not edited in place, so changes have to pass the checks in on_add().
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(VALUE, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(ALIAS, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(SOURCE, QHeaderView::ResizeToContents);
    column->addWidget(table_, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Value:")));
    value_ = new QLineEdit;
    value_->setPlaceholderText(QStringLiteral("0 or 0x1"));
    value_->setMaximumWidth(90);
    row->addWidget(value_);
    row->addWidget(new QLabel(QStringLiteral("Alias:")));
    alias_ = new QLineEdit;
    alias_->setPlaceholderText(ALIAS_PLACEHOLDER);
    row->addWidget(alias_, 1);
    add_ = new QPushButton(QStringLiteral("Add / Update"));
    remove_ = new QPushButton(QStringLiteral("Remove"));
    remove_->setEnabled(false);
    row->addWidget(add_);
    row->addWidget(remove_);
    column->addLayout(row);
    error_ = make_error_line(body);
    column->addWidget(error_);
    add_ok_cancel(this, column);

    connect(table_, &QTableWidget::itemSelectionChanged, this, &ValueAliasDialog::on_selection);
    connect(add_, &QPushButton::clicked, this, &ValueAliasDialog::on_add);
    connect(remove_, &QPushButton::clicked, this, &ValueAliasDialog::on_remove);
    rebuild();
}

// User names are written after the DWARF names and replace them for the same value; the map puts
// the rows in numeric order. With DWARF names 0 IDLE and 1 RUN and user aliases 1 Running and 7
// Fault, the rows are 0 IDLE (DWARF), 1 Running (Override) and 7 Fault (User).
void ValueAliasDialog::rebuild() {
    std::map<std::int64_t, std::pair<QString, QString>> rows;  // value -> (alias, source)
    for (const auto& [value, name] : dwarf_) rows[value] = {QString::fromStdString(name), QStringLiteral("DWARF")};
    for (const auto& [value, name] : user_) {
        rows[value] = {QString::fromStdString(name), dwarf_.count(value) ? QStringLiteral("Override") : QStringLiteral("User")};
    }
    // Emptying the table drops the selection, and on_selection() must not run while rows have no
    // items yet. It therefore doesn't reset the form either, which is why callers follow up with
    // clear_form().
    const QSignalBlocker blocker(table_);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows.size()));
    int r = 0;
    for (const auto& [value, cells] : rows) {
        auto* value_item = new QTableWidgetItem(QString::number(value));
        // The number is kept as data so that later lookups don't parse the displayed text.
        value_item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(value));
        table_->setItem(r, VALUE, value_item);
        table_->setItem(r, ALIAS, new QTableWidgetItem(cells.first));
        table_->setItem(r, SOURCE, new QTableWidgetItem(cells.second));
        ++r;
    }
    error_->clear();
}

// Each value has one row, so at most one is selected; an unknown value leaves none. The selection
// signal then fills the form through on_selection().
void ValueAliasDialog::select_value(std::int64_t value) {
    table_->clearSelection();
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (table_->item(r, VALUE)->data(Qt::UserRole).toLongLong() == value) table_->selectRow(r);
    }
}

void ValueAliasDialog::on_selection() {
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    alias_->setPlaceholderText(ALIAS_PLACEHOLDER);
    // The typed texts stay, but without edited_ the next Add counts as a new entry.
    if (selected.isEmpty()) {
        edited_.reset();
        remove_->setEnabled(false);
        return;
    }
    const int r = selected.front()->row();
    const std::int64_t value = table_->item(r, VALUE)->data(Qt::UserRole).toLongLong();
    value_->setText(QString::number(value));
    // Just the user's own aliases can be removed or moved to another value. For a DWARF name the
    // form is set up for adding an override: the alias is left empty and the existing name appears
    // as a hint.
    if (const auto user = user_.find(value); user != user_.end()) {
        edited_ = value;
        alias_->setText(QString::fromStdString(user->second));
        remove_->setEnabled(true);
    } else {
        edited_.reset();
        alias_->clear();
        // A row that isn't in user_ came from dwarf_, so the lookup finds an entry and doesn't
        // insert one.
        alias_->setPlaceholderText(QStringLiteral("override: ") + QString::fromStdString(dwarf_[value]));
        remove_->setEnabled(false);
    }
}

// Forgetting edited_ matters most here: a leftover value would make the next Add erase that alias
// as if it were being moved.
void ValueAliasDialog::clear_form() {
    value_->clear();
    alias_->clear();
    alias_->setPlaceholderText(ALIAS_PLACEHOLDER);
    edited_.reset();
    remove_->setEnabled(false);
}

void ValueAliasDialog::on_add() {
    // The checks come before the first change to user_, so refused input leaves the aliases and
    // the form as they were.
    const auto parsed = parse_alias_value(value_->text().toStdString());
    if (!parsed) {
        error_->setText(QStringLiteral("Enter a valid integer value."));
        return;
    }
    const QString alias = alias_->text().trimmed();
    if (alias.isEmpty()) {
        error_->setText(QStringLiteral("Enter a non-empty alias."));
        return;
    }
    const std::int64_t value = *parsed.value;
    // An empty edited_ differs from any value, so a new entry can't overwrite an existing alias.
    // With aliases for 1 and 2 and 1 being edited, 2 is refused, 1 is renamed in place, and 3
    // moves the alias by erasing 1 below. DWARF names aren't looked at, since overriding them is
    // allowed.
    if (value != edited_ && user_.count(value)) {
        error_->setText(QStringLiteral("Value %1 already has a user alias.").arg(value));
        return;
    }
    if (edited_ && *edited_ != value) user_.erase(*edited_);
    user_[value] = alias.toStdString();
    rebuild();
    clear_form();
}

void ValueAliasDialog::on_remove() {
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) return;
    // Goes by the selected row, not by the text in the value field, which may have been changed
    // since.
    const std::int64_t value = table_->item(selected.front()->row(), VALUE)->data(Qt::UserRole).toLongLong();
    // Nothing is erased for a row with just a DWARF name. Removing an override brings the DWARF
    // name back at the rebuild.
    if (!user_.erase(value)) return;
    rebuild();
    clear_form();
}

// Leaves the DWARF names out, so they don't turn into user aliases. It gives the edits made so far
// even after a cancel, so the caller has to check how the dialog ended.
ValueAliases ValueAliasDialog::result() const {
    ValueAliases aliases;
    for (const auto& [value, name] : user_) aliases.insert_or_assign(value, name);
    return aliases;
}

}  // namespace kelvara::ui
