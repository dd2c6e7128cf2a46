/*
 * Lets the user edit a list of debug adapters, working on the page's own copy in adapters_. The
 * row in the list widget is the index into that vector, and current_ names the adapter being
 * edited, or -1 for none. Selecting a row runs show_adapter(), which loads the controls with
 * loading_ set; user edits run store_editor(), which writes the controls back to the current
 * adapter at once. Both end by refreshing the problem text. check() goes through the whole list
 * and selects the first adapter that cannot be used.
 */
#include "ui/dialogs/preferences/debug_adapters_page.h"

#include "ui/common/text_convert.h"
#include "ui/dialogs/common/report_window.h"
#include "ui/dialogs/common/themed_file_dialog.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

// The number serves both as combo box data and as page index of the stack, so the Kind values must
// match the order in which make_editor() adds its pages: none, file, lines.
int kind_index(AdapterScript::Kind kind) { return static_cast<int>(kind); }

// A stack as tall as the page it shows: the hidden pages ask for no height,
// so a file row does not sit in the room the lines box needs.
void fit_stack_to_page(QStackedWidget* stack) {
    // Run this after each page change, since the policies depend on which page is current at that
    // moment.
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        QSizePolicy policy = page->sizePolicy();
        policy.setVerticalPolicy(page == stack->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        page->setSizePolicy(policy);
    }
    // Makes the surrounding layout ask for the size again.
    stack->updateGeometry();
}

// "Debug adapter N" with the smallest N no adapter is named.
std::string fresh_name(const std::vector<DebugAdapter>& adapters) {
    // With "Debug adapter 1" and "Debug adapter 3" present the result is "Debug adapter 2". A
    // finite list cannot use up all numbers, so the loop ends.
    for (int n = 1;; ++n) {
        const std::string name = "Debug adapter " + std::to_string(n);
        if (std::none_of(adapters.begin(), adapters.end(), [&name](const DebugAdapter& a) { return a.name == name; }))
            return name;
    }
}

// Why an adapter cannot be used as it is, or empty text.
QString problem_of(const DebugAdapter& adapter, const std::vector<DebugAdapter>& all) {
    // Validation reports a failure by throwing, and the exception's message becomes the text shown
    // to the user.
    try {
        validate_debug_adapter(adapter);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    const QString name = qtext(adapter.name).trimmed();
    for (const DebugAdapter& other : all) {
        // The id keeps an adapter from clashing with itself. Names are compared trimmed and
        // without regard to case, so "Bench" and "bench " count as the same name.
        if (other.id != adapter.id && qtext(other.name).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("Another adapter is named '%1': give each a name of its own")
                .arg(qtext(other.name).trimmed());
        }
    }
    return {};
}

}  // namespace

// Only the page of the chosen kind counts; text left on the other page is ignored. A file path is
// trimmed, while configuration lines are taken exactly as typed.
AdapterScript ScriptEditor::value() const {
    switch (static_cast<AdapterScript::Kind>(choice->currentData().toInt())) {
        case AdapterScript::Kind::None: return {};
        case AdapterScript::Kind::File: return AdapterScript::file(file->text().trimmed().toStdString());
        case AdapterScript::Kind::Lines: return AdapterScript::lines(lines->toPlainText().toStdString());
    }
    return {};
}

// Changes the same controls whose signals lead to store_editor(), so show_adapter() calls it with
// loading_ set.
void ScriptEditor::set(const AdapterScript& script) {
    const int index = choice->findData(kind_index(script.kind));
    // A kind the combo box does not offer falls back to the first entry. The interface editor has
    // no entry for None, so such a script shows there as a configuration file.
    choice->setCurrentIndex(index < 0 ? 0 : index);
    // Set directly as well, because the combo box sends no signal when its index stays the same.
    stack->setCurrentIndex(choice->currentData().toInt());
    fit_stack_to_page(stack);
    // The field that does not belong to the script's kind is emptied, so text from the adapter
    // shown before does not linger.
    file->setText(script.kind == AdapterScript::Kind::File ? qtext(script.text) : QString());
    lines->setPlainText(script.kind == AdapterScript::Kind::Lines ? qtext(script.text) : QString());
}

// The rows are added in the order of adapters_, which sets up the match between row and index that
// the other methods rely on.
DebugAdaptersPage::DebugAdaptersPage(std::vector<DebugAdapter> adapters, QWidget* parent)
    : QWidget(parent), adapters_(std::move(adapters)) {
    setObjectName(QStringLiteral("debug_adapters_page"));
    choose_file_ = [](QWidget* owner, const QString& title, const QString& start) {
        return themed_open_file_name(owner, title, start,
                                     QStringLiteral("OpenOCD configuration (*.cfg *.tcl);;All files (*)"));
    };
    build();
    for (const DebugAdapter& a : adapters_) list_->addItem(qtext(a.name));
    if (!adapters_.empty()) list_->setCurrentRow(0);
    // Called directly because an empty list never changes its current row; this is what then hides
    // the editor and shows the hint.
    show_adapter(list_->currentRow());
}

// Builds one script editor and returns its widget pointers by value. The combo box is filled
// before its signal is connected, so adding entries stores nothing. `what` only goes into the
// title of the file dialog.
ScriptEditor DebugAdaptersPage::make_editor(bool with_none, const QString& what) {
    ScriptEditor e;
    e.widget = new QWidget;
    auto* column = new QVBoxLayout(e.widget);
    column->setContentsMargins(0, 0, 0, 0);
    e.choice = new QComboBox;
    if (with_none) e.choice->addItem(QStringLiteral("Generic Cortex-M target"), kind_index(AdapterScript::Kind::None));
    e.choice->addItem(QStringLiteral("Configuration file"), kind_index(AdapterScript::Kind::File));
    e.choice->addItem(QStringLiteral("Configuration lines"), kind_index(AdapterScript::Kind::Lines));
    column->addWidget(e.choice);

    e.stack = new QStackedWidget;
    e.stack->addWidget(new QWidget);  // the generic target needs nothing more
    auto* file_page = new QWidget;
    auto* file_column = new QVBoxLayout(file_page);
    file_column->setContentsMargins(0, 0, 0, 0);
    auto* file_row = new QHBoxLayout;
    file_column->addLayout(file_row);
    file_column->addStretch(1);
    e.file = new QLineEdit;
    e.file->setMinimumWidth(e.file->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    e.file->setPlaceholderText(QStringLiteral("Absolute path of an OpenOCD .cfg file"));
    e.browse = new QPushButton(QStringLiteral("Browse\u2026"));
    file_row->addWidget(e.file, 1);
    file_row->addWidget(e.browse);
    file_row->addStretch(0);
    e.stack->addWidget(file_page);
    e.lines = new QPlainTextEdit;
    e.lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab moves on to the next control instead of inserting a tab character.
    e.lines->setTabChangesFocus(true);
    e.lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Room for about five lines, plus a few pixels for the frame and margins.
    e.lines->setFixedHeight(e.lines->fontMetrics().lineSpacing() * 5 + 12);
    e.stack->addWidget(e.lines);
    column->addWidget(e.stack);
    fit_stack_to_page(e.stack);

    const QString title = QStringLiteral("Select %1 configuration").arg(what);
    // The lambda copies the widget pointers, since `e` is a local that is gone when the signal
    // fires. The page is switched and fitted before the new kind is stored.
    connect(e.choice, &QComboBox::currentIndexChanged, this, [this, stack = e.stack, choice = e.choice] {
        stack->setCurrentIndex(choice->currentData().toInt());
        fit_stack_to_page(stack);
        store_editor();
    });
    // textEdited reports only typing by the user, so setText() from set() or browse() does not
    // come through here.
    connect(e.file, &QLineEdit::textEdited, this, [this] { store_editor(); });
    // textChanged also fires when set() fills the box, so here it is loading_ that keeps a load
    // from being stored as an edit.
    connect(e.lines, &QPlainTextEdit::textChanged, this, [this] { store_editor(); });
    connect(e.browse, &QPushButton::clicked, this, [this, field = e.file, title] { browse(field, title); });
    return e;
}

// The list, name, transport and speed signals are connected last, after these controls have been
// filled and given their ranges, so building them does not run the handlers.
void DebugAdaptersPage::build() {
    auto* outer = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    list_ = new QListWidget;
    list_->setMinimumWidth(160);
    list_->setToolTip(QStringLiteral(
        "Debug adapters of your own. Each one is offered in the probe list, by its name, beside the USB probes."));
    left->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(QStringLiteral("Add"));
    add_->setToolTip(QStringLiteral("Add a debug adapter configuration"));
    remove_ = new QPushButton(QStringLiteral("Remove"));
    remove_->setToolTip(QStringLiteral("Remove the selected debug adapter"));
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    left->addLayout(buttons);
    outer->addLayout(left);

    auto* right = new QVBoxLayout;
    editor_ = new QWidget;
    auto* form = new QFormLayout(editor_);
    form->setContentsMargins(0, 0, 0, 0);
    name_ = new QLineEdit;
    name_->setToolTip(QStringLiteral("The name the probe list shows for this adapter."));
    form->addRow(QStringLiteral("Name:"), name_);
    source_ = new QLabel;
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source_->setToolTip(QStringLiteral(
        "The probe id this adapter is known by in workspaces and in the log. It stays the same when the adapter is "
        "renamed or edited."));
    form->addRow(QStringLiteral("Probe id:"), source_);
    interface_ = make_editor(false, QStringLiteral("interface"));
    interface_.lines->setPlaceholderText(QStringLiteral("adapter driver cmsis-dap\ntransport select swd"));
    interface_.widget->setToolTip(QStringLiteral(
        "How OpenOCD reaches the debug adapter: an OpenOCD configuration file (for example one of OpenOCD's "
        "interface/*.cfg scripts, or your own), or the configuration lines themselves. Typed lines are handed to "
        "OpenOCD as a private file that is removed again when the probe is let go."));
    form->addRow(QStringLiteral("Interface configuration:"), interface_.widget);
    target_ = make_editor(true, QStringLiteral("target"));
    target_.lines->setPlaceholderText(QStringLiteral("source [find target/stm32f4x.cfg]"));
    target_.widget->setToolTip(QStringLiteral(
        "The target OpenOCD connects to: the generic Cortex-M target (enough to watch and write variables), an "
        "OpenOCD target configuration file, or the configuration lines themselves."));
    form->addRow(QStringLiteral("Target configuration:"), target_.widget);
    transport_ = new QComboBox;
    // The empty data text stands for no transport of its own, and store_editor() writes it to the
    // adapter as an empty string.
    transport_->addItem(QStringLiteral("As the configuration selects"), QString());
    // A string_view need not end in a null character, so its length is passed along.
    for (const std::string_view t : ADAPTER_TRANSPORTS)
        transport_->addItem(QString::fromLatin1(t.data(), qsizetype(t.size())), QString::fromLatin1(t.data(), qsizetype(t.size())));
    transport_->setToolTip(QStringLiteral(
        "The transport OpenOCD selects after the interface configuration; leave it to the configuration when it "
        "selects one itself."));
    form->addRow(QStringLiteral("Transport:"), transport_);
    speed_ = new QSpinBox;
    speed_->setRange(0, MAX_ADAPTER_SPEED_KHZ);
    speed_->setSuffix(QStringLiteral(" kHz"));
    // The spin box shows this text in place of its minimum, 0, which store_editor() turns into an
    // absent speed.
    speed_->setSpecialValueText(QStringLiteral("As the configuration sets"));
    speed_->setToolTip(QStringLiteral("The adapter clock; leave it to the configuration when it sets one."));
    form->addRow(QStringLiteral("Speed:"), speed_);
    // The page is sized for the editor from the start, so that adding the
    // first adapter does not squeeze it into the room of the empty page.
    QSizePolicy keep = editor_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    editor_->setSizePolicy(keep);

    empty_hint_ = new QLabel(QStringLiteral(
        "No debug adapters yet. Add one to reach a target through OpenOCD with a configuration of your own."));
    empty_hint_->setWordWrap(true);
    right->addWidget(empty_hint_);
    right->addWidget(editor_);
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("adapter_problem"));
    problem_->setWordWrap(true);
    set_role_color(problem_, "error");
    right->addWidget(problem_);
    right->addStretch(1);
    outer->addLayout(right, 1);

    connect(list_, &QListWidget::currentRowChanged, this, &DebugAdaptersPage::show_adapter);
    connect(add_, &QPushButton::clicked, this, &DebugAdaptersPage::add_adapter);
    connect(remove_, &QPushButton::clicked, this, &DebugAdaptersPage::remove_adapter);
    connect(name_, &QLineEdit::textEdited, this, [this] { store_editor(); });
    connect(transport_, &QComboBox::currentIndexChanged, this, [this] { store_editor(); });
    connect(speed_, &QSpinBox::valueChanged, this, [this] { store_editor(); });
}

void DebugAdaptersPage::show_adapter(int row) {
    // The row is checked against adapters_ because signals can arrive with -1, or while the list
    // and the vector differ in length during a removal.
    current_ = row >= 0 && row < static_cast<int>(adapters_.size()) ? row : -1;
    const bool any = current_ >= 0;
    editor_->setVisible(any);
    // The hint depends on the vector being empty, not on the selection: with adapters present but
    // none selected, both the hint and the editor are hidden.
    empty_hint_->setVisible(adapters_.empty());
    remove_->setEnabled(any);
    if (any) {
        // Without this flag the first control to signal a change would make store_editor() write a
        // mix of new and old control values into the adapter being loaded.
        loading_ = true;
        const DebugAdapter& a = adapters_[static_cast<std::size_t>(current_)];
        name_->setText(qtext(a.name));
        source_->setText(qtext(a.source_id()));
        interface_.set(a.adapter);
        target_.set(a.target);
        const int transport = transport_->findData(qtext(a.transport));
        // A transport the combo box does not list is shown as the first entry.
        transport_->setCurrentIndex(transport < 0 ? 0 : transport);
        speed_->setValue(a.speed_khz.value_or(0));
        loading_ = false;
    }
    update_problem();
}

// Rewrites the whole adapter from the controls on each edit, so there is no separate apply step
// and adapters_ stays up to date.
void DebugAdaptersPage::store_editor() {
    if (loading_ || current_ < 0) return;
    DebugAdapter& a = adapters_[static_cast<std::size_t>(current_)];
    // The trimmed name is stored but not put back into the field, so a space typed between two
    // words is not taken away under the cursor.
    a.name = name_->text().trimmed().toStdString();
    a.adapter = interface_.value();
    a.target = target_.value();
    a.transport = transport_->currentData().toString().toStdString();
    // 0 becomes an absent speed and 4000 is stored as 4000; show_adapter() maps an absent speed
    // back to 0.
    a.speed_khz = speed_->value() > 0 ? std::optional<int>(speed_->value()) : std::nullopt;
    if (QListWidgetItem* item = list_->item(current_)) item->setText(qtext(a.name));
    update_problem();
}

void DebugAdaptersPage::update_problem() {
    problem_->setText(current_ >= 0 ? problem_of(adapters_[static_cast<std::size_t>(current_)], adapters_) : QString());
}

// Returns the first problem in list order, or empty text when there is none.
QString DebugAdaptersPage::check() {
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
        const QString problem = problem_of(adapters_[i], adapters_);
        if (problem.isEmpty()) continue;
        // Selecting the row loads that adapter into the editor, so the user sees the one the
        // message is about.
        list_->setCurrentRow(static_cast<int>(i));
        problem_->setText(problem);
        return problem;
    }
    return {};
}

void DebugAdaptersPage::add_adapter() {
    DebugAdapter a;
    a.id = new_debug_adapter_id(adapters_);
    a.name = fresh_name(adapters_);
    // Starts as a file script with an empty path, which matches the first choice of the interface
    // editor.
    a.adapter = AdapterScript::file({});
    // The vector grows before the list does, because selecting the new row runs show_adapter(),
    // which reads adapters_ at that index. `a` is moved from here, so the name is read from the
    // stored adapter.
    adapters_.push_back(std::move(a));
    list_->addItem(qtext(adapters_.back().name));
    list_->setCurrentRow(list_->count() - 1);
    name_->setFocus();
    name_->selectAll();
}

void DebugAdaptersPage::remove_adapter() {
    if (current_ < 0) return;
    const int row = current_;
    adapters_.erase(adapters_.begin() + row);
    // The index now points at another adapter or past the end. Clearing it makes store_editor()
    // ignore edits until a row is shown again.
    current_ = -1;
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    delete list_->takeItem(row);
    // Selects the adapter that moved up into the gap, or the new last one: removing row 2 of three
    // gives min(2, 1) = 1, and removing the only row gives min(0, -1) = -1, no selection.
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    // The row number may be the same as before although the adapter behind it has changed, so the
    // editor is reloaded without waiting for a signal.
    show_adapter(list_->currentRow());
}

void DebugAdaptersPage::browse(QLineEdit* field, const QString& title) {
    const QString chosen = choose_file_(this, title, field->text().trimmed());
    // An empty result means no file was chosen, so the field keeps its text.
    if (chosen.isEmpty()) return;
    field->setText(chosen);
    // setText() does not emit textEdited, so the chosen path has to be stored explicitly.
    store_editor();
}

}  // namespace kelvara::ui
