/*
 * Takes the symbols to choose from once, when the dialog opens, and works on that copy from then
 * on. Typing in the filter runs fill(), which rebuilds the list and ends in sync_detail(); picking
 * another row runs sync_detail() directly. That method describes the current item and decides
 * whether OK is enabled. result() reads the same current item, so what is described is what the
 * caller gets.
 */
#include "ui/dialogs/variables/reassign_variable.h"

#include "core/variables/channel_registry.h"
#include "core/variables/memory_variable_form.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

std::vector<ElfSymbol> candidate_symbols(const ChannelRegistry* registry) {
    std::vector<ElfSymbol> symbols;
    if (!registry) return symbols;
    // The symbols are moved out of the returned list, which therefore has to be a list of the
    // caller's own; stored symbols handed out by reference would be emptied.
    for (ElfSymbol& symbol : registry->list_symbols()) {
        if (!is_container(symbol.type)) symbols.push_back(std::move(symbol));
    }
    // Compares bytes, so capitals come first: "Zeta" before "adc".
    std::sort(symbols.begin(), symbols.end(),
              [](const ElfSymbol& a, const ElfSymbol& b) { return a.qualified_name < b.qualified_name; });
    return symbols;
}

QString describe_symbol(const ElfSymbol* symbol) {
    // sync_detail() relies on this: a name missing from by_name_ gives a null pointer and so an
    // empty text.
    if (!symbol) return {};
    QString text = QString::fromStdString(address_text(symbol->address)) + QStringLiteral(" · ") +
                   QString::fromLatin1(symbol_type_name(symbol->type).data(), static_cast<qsizetype>(symbol_type_name(symbol->type).size())).toLower() + QStringLiteral(" · ") +
                   QString::fromStdString(bytes_text(symbol->size_bytes));
    if (symbol->bitfield) {
        // Both ends are inclusive: offset 3 and width 3 give 3 and 3 + 3 - 1 = 5, shown as bits
        // 3–5.
        const int first = symbol->bitfield->bit_offset();
        text += QStringLiteral(", bits %1–%2").arg(first).arg(first + symbol->bitfield->bit_width() - 1);
    }
    return text;
}

// `channel` must not be null, as it is read without a check; `registry` may be, which leaves no
// candidates.
ReassignVariableDialog::ReassignVariableDialog(const ChannelRegistry* registry, std::shared_ptr<const Channel> channel,
                                               QWidget* parent)
    : QDialog(parent), channel_(std::move(channel)), candidates_(candidate_symbols(registry)) {
    setObjectName(QStringLiteral("reassign_variable_dialog"));
    setWindowTitle(QStringLiteral("Change Symbol"));
    setModal(true);
    setMinimumSize(460, 420);
    // The map points into candidates_, so that vector must not be changed or sorted again after
    // this. When names repeat, the last symbol is the one found by name.
    for (const ElfSymbol& symbol : candidates_) by_name_.insert(QString::fromStdString(symbol.qualified_name), &symbol);
    QWidget* body = install_dialog_chrome(this, windowTitle(), true);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);

    const QString name = QString::fromStdString(channel_->qualified_name);
    // The label is rich text, so a name such as Filter<int> would lose its brackets as a tag if it
    // weren't escaped.
    const QString bold_name = QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped());
    QString phrase;
    if (channel_->source) {
        phrase = QStringLiteral("reads %1 at %2")
                     .arg(bold_name, QString::fromStdString(address_text(channel_->source->read_address)));
        // The address is still known from the variable's source, but the name is not among the
        // candidates.
        if (!by_name_.contains(name)) phrase += QStringLiteral(", which the loaded ELF no longer declares");
    } else {
        phrase = QStringLiteral("named %1, which the loaded ELF no longer declares").arg(bold_name);
    }
    // A variable is named by its alias, else by its symbol: only an alias
    // survives the change of symbol.
    const QString outcome = channel_->alias.empty()
                                ? QStringLiteral("it takes the new symbol's name and keeps its style")
                                : QStringLiteral("it keeps its name, its style");
    // The arguments go in through one call, which replaces them in a single pass. Chained calls
    // would treat a "%2" inside a display name as a placeholder.
    binding_ = new QLabel(QStringLiteral("<b>%1</b> %2.<br>Pick the symbol it should read from instead — %3, the "
                                         "instruments it is on and every calculated variable that uses it.")
                              .arg(QString::fromStdString(channel_->display_name()).toHtmlEscaped(), phrase, outcome),
                          body);
    binding_->setTextFormat(Qt::RichText);
    binding_->setWordWrap(true);
    column->addWidget(binding_);

    filter_ = new QLineEdit(body);
    filter_->setPlaceholderText(QStringLiteral("Filter symbols…"));
    filter_->setClearButtonEnabled(true);
    column->addWidget(filter_);
    list_ = new QListWidget(body);
    column->addWidget(list_, 1);
    detail_ = make_hint_line(QString(), body);
    column->addWidget(detail_);
    ok_ = add_ok_cancel(this, column);

    connect(filter_, &QLineEdit::textChanged, this, &ReassignVariableDialog::fill);
    connect(list_, &QListWidget::currentItemChanged, this, &ReassignVariableDialog::sync_detail);
    // A double click follows the same rule as the OK button, so it can't accept the symbol the
    // variable already has.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        if (ok_->isEnabled()) accept();
    });
    // Has to come after the widgets above exist, since it ends by setting detail_ and ok_.
    fill();
    filter_->setFocus(Qt::OtherFocusReason);
}

void ReassignVariableDialog::fill() {
    const QString needle = filter_->text().trimmed().toLower();
    const QString current = QString::fromStdString(channel_->qualified_name);
    // clear() and setCurrentItem() would otherwise run sync_detail() on a half-built list with the
    // old surplus_. It is called once at the end instead.
    list_->blockSignals(true);
    list_->clear();
    int matches = 0;
    QListWidgetItem* current_item = nullptr;
    for (const ElfSymbol& symbol : candidates_) {
        const QString name = QString::fromStdString(symbol.qualified_name);
        if (!needle.isEmpty() && !name.toLower().contains(needle)) continue;
        // Goes on counting past the limit rather than stopping: 450 matches list 300 and leave a
        // surplus of 150 for the detail line.
        if (++matches > MAX_LISTED_SYMBOLS) continue;
        auto* item = new QListWidgetItem(name, list_);
        item->setData(Qt::UserRole, name);
        item->setToolTip(describe_symbol(&symbol));
        // The variable's own symbol is preferred whenever it is listed. A row picked earlier is
        // not remembered across a change of the filter.
        if (name == current) current_item = item;
    }
    surplus_ = std::max(0, matches - MAX_LISTED_SYMBOLS);
    // With no match at all this stays null, which leaves the list without a current item.
    if (!current_item && list_->count() > 0) current_item = list_->item(0);
    list_->setCurrentItem(current_item);
    list_->blockSignals(false);
    sync_detail();
}

void ReassignVariableDialog::sync_detail() {
    QPalette palette = detail_->palette();
    // Set afresh each time, so the error color doesn't outlast the message it belongs to.
    palette.setColor(QPalette::WindowText, hint_color(palette));
    QString text;
    const QListWidgetItem* item = list_->currentItem();
    // Tested before the missing item, or typing a filter without candidates would be answered with
    // "No symbol matches".
    if (candidates_.empty()) {
        text = QStringLiteral("No ELF is loaded, so there is no symbol to choose. Load the firmware ELF first (Ctrl+O).");
        palette.setColor(QPalette::WindowText, QColor(theme_color("error")));
    } else if (!item) {
        const QString typed = filter_->text().trimmed();
        if (!typed.isEmpty()) text = QStringLiteral("No symbol matches “%1”.").arg(typed);
    } else {
        text = describe_symbol(by_name_.value(item->text()));
        if (surplus_ > 0) text += QStringLiteral("  —  %1 more match the filter").arg(surplus_);
    }
    detail_->setPalette(palette);
    detail_->setText(text);
    // Choosing the symbol the variable already reads would change nothing, so OK needs a different
    // name.
    ok_->setEnabled(item && item->text() != QString::fromStdString(channel_->qualified_name));
}

// Also returns a name after a cancel, so the caller has to check how the dialog ended.
QString ReassignVariableDialog::result() const {
    const QListWidgetItem* item = list_->currentItem();
    return item ? item->text() : QString();
}

}  // namespace kelvara::ui
