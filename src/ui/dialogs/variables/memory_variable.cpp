/*
 * Builds a form whose fields all feed one snapshot, description(). A change in a field runs
 * validate(), which checks the snapshot and shows either an error or a preview and sets the OK
 * button to match; a change of form first passes through sync_form(), which picks the rows that
 * apply. result() takes a new snapshot when it is called, so it reflects the fields at that moment
 * and does no checking of its own. For an existing variable seed_from() fills the fields before
 * the signals are connected.
 */
#include "ui/dialogs/variables/memory_variable.h"

#include "core/variables/channel_registry.h"
#include "core/variables/literal_parse.h"
#include "core/variables/memory_variable_form.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvara::ui {

// The initializers depend on the order of the members: channel_ takes over the pointer first and
// taken_ then reads the id from channel_, as the parameter is empty after the move. taken_ is
// gathered once, so names added to the registry while the dialog is open aren't noticed.
MemoryVariableDialog::MemoryVariableDialog(const ChannelRegistry& registry, QWidget* parent,
                                           std::shared_ptr<const Channel> channel)
    : QDialog(parent), channel_(std::move(channel)), taken_(taken_memory_names(registry, channel_ ? channel_->id : "")) {
    setObjectName(QStringLiteral("memory_variable_dialog"));
    setWindowTitle(channel_ ? QStringLiteral("Edit Variable") : QStringLiteral("New Variable"));
    setModal(true);
    setMinimumWidth(MIN_WIDTH);
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    form_layout_ = new QFormLayout;
    form_layout_->setVerticalSpacing(8);
    column->addLayout(form_layout_);

    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("Variable name, e.g. adc.raw or TIM2_CNT"));
    form_layout_->addRow(QStringLiteral("Name:"), name_);
    address_ = new QLineEdit;
    address_->setPlaceholderText(QStringLiteral("Address, e.g. 0x20000100"));
    form_layout_->addRow(QStringLiteral("Address:"), address_);
    form_ = new QComboBox;
    // Each item carries its MemoryForm as data, because positions shift: once seed_from() removes
    // the array form, the bit field moves from index 2 to 1. Read currentData(), not the index.
    form_->addItem(QStringLiteral("Single value"), static_cast<int>(MemoryForm::Single));
    form_->addItem(QStringLiteral("Array"), static_cast<int>(MemoryForm::Array));
    form_->addItem(QStringLiteral("Bit field"), static_cast<int>(MemoryForm::Bitfield));
    form_layout_->addRow(QStringLiteral("Form:"), form_);
    type_ = new QComboBox;
    // Here the position does count: description() passes the combo box index on as the type row,
    // so items must stay one to one with MEMORY_TYPES and in its order.
    for (const MemoryTypeRow& row : MEMORY_TYPES) {
        type_->addItem(QString::fromUtf8(row.label.data(), static_cast<int>(row.label.size())) + QStringLiteral("  (") +
                       QString::fromStdString(bytes_text(row.size)) + QStringLiteral(")"));
    }
    type_->setCurrentIndex(DEFAULT_TYPE_ROW);
    form_layout_->addRow(QStringLiteral("Type:"), type_);
    count_ = new QSpinBox;
    count_->setRange(1, MAX_ARRAY_COUNT);
    count_->setValue(4);
    form_layout_->addRow(QStringLiteral("Elements:"), count_);
    // Both spin boxes share one container so that the form layout can show or hide them as a
    // single row.
    bits_ = new QWidget;
    auto* bits_row = new QHBoxLayout(bits_);
    bits_row->setContentsMargins(0, 0, 0, 0);
    offset_ = new QSpinBox;
    offset_->setRange(0, MAX_BIT_OFFSET);
    width_ = new QSpinBox;
    width_->setRange(1, MAX_BIT_WIDTH);
    bits_row->addWidget(new QLabel(QStringLiteral("from bit")));
    bits_row->addWidget(offset_);
    bits_row->addWidget(new QLabel(QStringLiteral("width")));
    bits_row->addWidget(width_);
    bits_row->addStretch(1);
    form_layout_->addRow(QStringLiteral("Bits:"), bits_);

    preview_ = make_hint_line(QString(), body);
    preview_->setObjectName(QStringLiteral("preview_line"));
    column->addWidget(preview_);
    error_ = make_error_line(body);
    column->addWidget(error_);
    ok_ = add_ok_cancel(this, column);

    // Filled in before the connections below, so validate() doesn't run on a half-filled form; the
    // sync_form() at the end does it once for new and edited variables alike.
    if (channel_) seed_from(*channel_);

    connect(name_, &QLineEdit::textChanged, this, &MemoryVariableDialog::validate);
    connect(address_, &QLineEdit::textChanged, this, &MemoryVariableDialog::validate);
    connect(form_, &QComboBox::currentIndexChanged, this, &MemoryVariableDialog::sync_form);
    connect(type_, &QComboBox::currentIndexChanged, this, &MemoryVariableDialog::validate);
    for (QSpinBox* box : {count_, offset_, width_}) connect(box, &QSpinBox::valueChanged, this, &MemoryVariableDialog::validate);
    sync_form();
}

// Each element of a described array became a variable of its own, so an
// edit offers only the single-value and bit-field forms.
void MemoryVariableDialog::seed_from(const Channel& channel) {
    name_->setText(QString::fromStdString(channel.qualified_name));
    // A variable without a source is shown with address 0 and keeps the default type row.
    const std::uint64_t address = channel.source ? channel.source->read_address : 0;
    address_->setText(QString::fromStdString(address_text(address)));
    const std::optional<BitfieldInfo> bitfield = channel.source ? channel.source->bitfield : std::nullopt;
    // A bit field has its type row hidden, so the type stays at its default there.
    if (!bitfield && channel.source) type_->setCurrentIndex(memory_type_row(channel.source->symbol.type));
    form_->removeItem(form_->findData(static_cast<int>(MemoryForm::Array)));
    if (bitfield) {
        form_->setCurrentIndex(form_->findData(static_cast<int>(MemoryForm::Bitfield)));
        // The spin boxes clamp to the ranges set in the constructor.
        offset_->setValue(bitfield->bit_offset());
        width_->setValue(bitfield->bit_width());
    }
}

bool MemoryVariableDialog::row_visible(QWidget* field) const {
    int row = -1;
    QFormLayout::ItemRole role{};
    // Sets row to -1 for a widget that isn't itself a field of the layout. offset_ and width_ sit
    // inside bits_, so asking for them gives false even while the bits row is shown.
    form_layout_->getWidgetPosition(field, &row, &role);
    return row >= 0 && form_layout_->isRowVisible(row);
}

// Hidden rows keep their values, so going from array to single value and back brings the element
// count back. validate() comes before adjustSize() so that the new size accounts for the message
// or preview it has just set.
void MemoryVariableDialog::sync_form() {
    const auto form = static_cast<MemoryForm>(form_->currentData().toInt());
    form_layout_->setRowVisible(type_, form != MemoryForm::Bitfield);
    form_layout_->setRowVisible(count_, form == MemoryForm::Array);
    form_layout_->setRowVisible(bits_, form == MemoryForm::Bitfield);
    validate();
    adjustSize();
}

// Fills in each field whatever the form: a single value still carries the element count, and the
// form tells which fields count.
MemoryDescription MemoryVariableDialog::description() const {
    MemoryDescription d;
    d.name = name_->text().trimmed().toStdString();
    // Text that doesn't parse becomes address 0, which can't be told from a typed 0 here.
    // validate() therefore passes the parse error along separately.
    d.address = parse_address(address_->text().toStdString()).value.value_or(0);
    d.form = static_cast<MemoryForm>(form_->currentData().toInt());
    d.type_row = type_->currentIndex();
    d.count = count_->value();
    d.bit_offset = offset_->value();
    d.bit_width = width_->value();
    return d;
}

void MemoryVariableDialog::validate() {
    const MemoryDescription d = description();
    // An empty message means the description is valid. The address is parsed a second time because
    // description() keeps the value and drops the error.
    const std::string message = validate_memory(d, parse_address(address_->text().toStdString()).error, taken_);
    error_->setText(QString::fromStdString(message));
    // The preview is blanked on an error, so the two lines are not both filled.
    preview_->setText(message.empty() ? QString::fromStdString(describe_memory(d)) : QString());
    ok_->setEnabled(message.empty());
}

std::vector<MemoryChannelSpec> MemoryVariableDialog::result() const { return memory_specs(description()); }

}  // namespace kelvara::ui
