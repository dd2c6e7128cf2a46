// The Configure View dialog's grouped panel (the selected rows' style in one
// place, written at once for one row and by Apply for several) and the
// numeric table's bulk base row.
#include "ui/dialogs/configure/configure_view.h"

#include "ui/dialogs/common/color_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace kelvara::ui {

namespace {

// Keeps a panel of style controls, each with its own tick box, in step with the table's selected
// rows. A selection change either loads the single selected row into the panel or, for several
// rows, clears the ticks and enables Apply. An edit ticks its field and, with one row selected,
// goes straight to that row, while Apply sends the ticked fields to the whole selection. Both
// paths end in write_field, which sets the row's cell control or, for values without a cell, the
// row's entry in held_. The flag loading_panel_ keeps a load from being taken for edits.
const QString PANEL_NONE = QStringLiteral("Selected variable \u2014 (none)");
const QString PANEL_ONE = QStringLiteral("Selected variable \u2014 ");
const QString PANEL_MANY = QStringLiteral("Grouped modification \u2014 ");
const QString APPLY_TIP = QStringLiteral(
    "Apply the ticked settings to the selected variables. (With a single variable selected, edits apply "
    "immediately and this is disabled.)");
// These two texts are both the entries of the Visibility combo and the values load_panel and
// write_field work with, so the three places must go on sharing them.
const QString SHOW = QStringLiteral("Show");
const QString HIDE = QStringLiteral("Hide");

QSpinBox* spin(int lo, int hi, int value, const QString& suffix = {}) {
    auto* box = new QSpinBox;
    box->setRange(lo, hi);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QComboBox* combo(const QStringList& entries) {
    auto* box = new QComboBox;
    box->addItems(entries);
    return box;
}

// Selects the text when the combo offers it; returns whether it did.
bool select_text(QComboBox* box, const QString& text) {
    // A null combo takes the same path as a text that is not offered: index -1 and no change.
    // Callers can therefore pass the result of cell() directly, even when the row has no such
    // column.
    const int index = box ? box->findText(text) : -1;
    if (index < 0) return false;
    box->setCurrentIndex(index);
    return true;
}

}  // namespace

void ConfigureViewDialog::build_panel() {
    panel_ = new QGroupBox(PANEL_NONE);
    panel_->setObjectName(QStringLiteral("grouped_panel"));
    auto* grid = new QGridLayout(panel_);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    struct PanelField {
        Field field;
        const char* label;
        QWidget* control;
        int line;
        int column;
    };
    // Each field takes two grid columns, the tick box at the given column and the control one to
    // its right, so the columns step by two. Opacity, for example, has its box in column 4 and its
    // control in column 5. The controls have no parent until the grid takes them over below.
    std::vector<PanelField> fields = {
        {VISIBLE, "Visibility", combo({SHOW, HIDE}), 0, 0},
        {COLOR, "Color", new ChannelColorButton(QString()), 0, 2},
        {OPACITY, "Opacity", spin(0, 100, 100, QStringLiteral(" %")), 0, 4},
        {LINE, "Line", combo(LINE_STYLES), 1, 0},
        {WIDTH, "Line width", spin(1, 10, 1), 1, 2},
        {MARKER, "Marker", combo(MARKER_KEYS), 2, 0},
        {SIZE, "Marker size", spin(2, 30, 4), 2, 2},
    };
    // For other kinds these three entries of field_boxes_ and field_controls_ stay null, which is
    // why loops over the boxes test for null. The Display choices start from the first
    // representation because that is also the entry its combo starts on.
    if (is_digital()) {
        fields.push_back({REPRESENTATION, "Representation", combo(REPRESENTATION_LABELS), 3, 0});
        fields.push_back({DISPLAY, "Display", combo(display_modes_for(REPRESENTATION_LABELS.front())), 3, 2});
        fields.push_back({HEIGHT, "Row height", spin(MIN_ROW_HEIGHT, MAX_ROW_HEIGHT, DEFAULT_ROW_HEIGHT), 3, 4});
    }
    int last_line = 0;
    for (const PanelField& item : fields) {
        auto* box = new QCheckBox(QString::fromUtf8(item.label));
        grid->addWidget(box, item.line, item.column);
        grid->addWidget(item.control, item.line, item.column + 1);
        field_boxes_[item.field] = box;
        field_controls_[item.field] = item.control;
        last_line = std::max(last_line, item.line);
        // The handlers outlive this loop and the local list, so they capture a copy of the field
        // and not the item. They are connected after the controls got their starting values, so
        // building the panel does not count as an edit.
        const Field field = item.field;
        if (auto* c = qobject_cast<QComboBox*>(item.control)) {
            connect(c, &QComboBox::currentIndexChanged, this, [this, field] { on_panel_edited(field); });
        } else if (auto* s = qobject_cast<QSpinBox*>(item.control)) {
            connect(s, &QSpinBox::valueChanged, this, [this, field] { on_panel_edited(field); });
        } else if (auto* b = qobject_cast<ChannelColorButton*>(item.control)) {
            connect(b, &ColorButton::color_changed, this, [this, field] { on_panel_edited(field); });
        }
    }
    panel_apply_ = new QPushButton(QStringLiteral("Apply"));
    panel_apply_->setToolTip(APPLY_TIP);
    connect(panel_apply_, &QPushButton::clicked, this, &ConfigureViewDialog::apply_panel);
    grid->addWidget(panel_apply_, last_line + 1, 5);
}

// The returned widget has no parent, so the caller has to place it. The chosen base takes effect
// only through the Apply button; changing the combo alone writes nothing.
QWidget* ConfigureViewDialog::make_bulk_row() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Apply to selected:")));
    layout->addWidget(new QLabel(QStringLiteral("Base")));
    bulk_base_ = combo(BASE_KEYS);
    bulk_base_->setCurrentIndex(0);
    layout->addWidget(bulk_base_);
    auto* apply = new QPushButton(QStringLiteral("Apply"));
    apply->setToolTip(QStringLiteral("Set the chosen base on every selected row"));
    connect(apply, &QPushButton::clicked, this, &ConfigureViewDialog::apply_bulk_base);
    layout->addWidget(apply);
    layout->addStretch(1);
    return row;
}

void ConfigureViewDialog::apply_bulk_base() {
    for (int row : table_->selected_rows())
        select_text(cell<QComboBox>(row, QStringLiteral("Base")), bulk_base_->currentText());
}

// ---- selection drives the panel -----------------------------------------------------

void ConfigureViewDialog::on_selection_changed() {
    if (!panel_) return;
    const QList<int> rows = table_->selected_rows();
    // Disabling the group box disables the controls inside it as well, and their last values stay
    // in place.
    if (rows.isEmpty()) {
        panel_->setTitle(PANEL_NONE);
        panel_->setEnabled(false);
        return;
    }
    panel_->setEnabled(true);
    if (rows.size() == 1) {
        load_panel(rows.front());
        return;
    }
    panel_->setTitle(PANEL_MANY + QString::number(rows.size()) + QStringLiteral(" variables"));
    // The controls still show values from an earlier load, so with several rows nothing may be
    // written until it is edited or ticked by hand. Clearing the ticks ensures that Apply leaves
    // the untouched fields of the rows alone.
    for (QCheckBox* box : field_boxes_) {
        if (box) box->setChecked(false);
    }
    panel_apply_->setEnabled(true);
}

void ConfigureViewDialog::load_panel(int row) {
    const RowState state = row_state(row);
    panel_->setTitle(PANEL_ONE + (state.label.isEmpty() ? base_label(state.id) : state.label));
    // Setting the controls emits the same signals as a user's edit. Without this flag
    // on_panel_edited would write back while the panel is half loaded: a width of 12, for
    // instance, would be clamped to 10 by the spin box and then stored in the row.
    loading_panel_ = true;
    for (QCheckBox* box : field_boxes_) {
        if (box) box->setChecked(true);
    }
    const ViewStyle& style = state.style;
    select_text(qobject_cast<QComboBox*>(field_controls_[VISIBLE]), state.visible ? SHOW : HIDE);
    qobject_cast<ChannelColorButton*>(field_controls_[COLOR])->set_color(QString::fromStdString(style.color));
    qobject_cast<QSpinBox*>(field_controls_[OPACITY])->setValue(style.opacity);
    select_text(qobject_cast<QComboBox*>(field_controls_[LINE]), QString::fromStdString(style.line_style));
    qobject_cast<QSpinBox*>(field_controls_[WIDTH])->setValue(style.width);
    select_text(qobject_cast<QComboBox*>(field_controls_[MARKER]), QString::fromStdString(style.marker));
    qobject_cast<QSpinBox*>(field_controls_[SIZE])->setValue(style.marker_size);
    if (is_digital() && state.digital) {
        const QString representation = QString::fromUtf8(label_of(state.digital->representation).data());
        auto* representation_box = qobject_cast<QComboBox*>(field_controls_[REPRESENTATION]);
        select_text(representation_box, representation);
        auto* display = qobject_cast<QComboBox*>(field_controls_[DISPLAY]);
        // The Display choices have to be refilled before the stored one is selected, or
        // select_text might not find it. The Representation signal does not do this here, because
        // on_panel_edited returns early during a load.
        refill_display(display, representation_box->currentText());
        select_text(display, QString::fromUtf8(label_of(state.digital->display_mode).data()));
        qobject_cast<QSpinBox*>(field_controls_[HEIGHT])->setValue(state.digital->row_height);
    }
    loading_panel_ = false;
    panel_apply_->setEnabled(false);
}

// Offers the choices the representation allows, keeping the current one
// when it is still allowed; not an edit of its own.
void ConfigureViewDialog::refill_display(QComboBox* display, const QString& representation) {
    if (!display) return;
    const QString current = display->currentText();
    const QStringList allowed = display_modes_for(representation);
    // Clearing and refilling would otherwise emit index changes, and for the panel's combo that
    // would tick Display as if the user had edited it. The current text is read above, before
    // clear() discards it.
    const QSignalBlocker blocker(display);
    display->clear();
    display->addItems(allowed);
    // A choice that is no longer allowed gives index -1, which is raised to 0 and so selects the
    // first allowed entry.
    display->setCurrentIndex(std::max(0, static_cast<int>(allowed.indexOf(current))));
}

void ConfigureViewDialog::on_row_representation_changed(int row) {
    if (row < 0) return;
    // The row must have a Representation cell, since it is dereferenced directly; a missing
    // Display cell is tolerated by refill_display.
    const auto* representation = cell<QComboBox>(row, QStringLiteral("Representation"));
    refill_display(cell<QComboBox>(row, QStringLiteral("Display")), representation->currentText());
}

void ConfigureViewDialog::on_panel_edited(Field field) {
    if (loading_panel_) return;
    // The panel's Display list has to follow its Representation. The refill is silent, so it
    // neither ticks Display nor writes it to a row.
    if (field == REPRESENTATION) {
        refill_display(qobject_cast<QComboBox*>(field_controls_[DISPLAY]),
                       qobject_cast<QComboBox*>(field_controls_[REPRESENTATION])->currentText());
    }
    // The tick is what marks the field for a later Apply when several rows are selected.
    field_boxes_[field]->setChecked(true);
    if (const QList<int> rows = table_->selected_rows(); rows.size() == 1) write_field(rows.front(), field);
}

void ConfigureViewDialog::apply_panel() {
    const QList<int> rows = table_->selected_rows();
    // Fields are written in enum order, and REPRESENTATION must stay before DISPLAY: changing a
    // row's representation refills its Display choices, and only then can the panel's display
    // choice be found there.
    for (int f = 0; f < FIELD_COUNT; ++f) {
        const QCheckBox* box = field_boxes_[static_cast<std::size_t>(f)];
        if (!box || !box->isChecked()) continue;
        for (int row : rows) write_field(row, static_cast<Field>(f));
    }
}

void ConfigureViewDialog::write_field(int row, Field field) {
    // held_ runs parallel to the table rows, so row must be a valid index; at() throws for one
    // outside the vector.
    Held& held = held_.at(static_cast<std::size_t>(row));
    // The casts are valid only for fields whose control has that type, so each lambda is called
    // only in the matching cases.
    auto panel_text = [this, field] { return qobject_cast<QComboBox*>(field_controls_[field])->currentText(); };
    auto panel_value = [this, field] { return qobject_cast<QSpinBox*>(field_controls_[field])->value(); };
    switch (field) {
        case VISIBLE:
            if (auto* box = cell<QCheckBox>(row, QStringLiteral("Visible"))) box->setChecked(panel_text() == SHOW);
            break;
        case COLOR:
            if (auto* swatch = cell<ChannelColorButton>(row, QStringLiteral("Color")))
                swatch->set_color(qobject_cast<ChannelColorButton*>(field_controls_[COLOR])->color());
            break;
        // Opacity, line width and marker size have no cell in the table, so held_ is the place
        // where the row keeps them.
        case OPACITY:
            held.opacity = panel_value();
            break;
        case WIDTH:
            held.width = panel_value();
            break;
        case SIZE:
            held.marker_size = panel_value();
            break;
        case LINE:
            select_text(cell<QComboBox>(row, QStringLiteral("Line")), panel_text());
            break;
        case MARKER:
            select_text(cell<QComboBox>(row, QStringLiteral("Marker")), panel_text());
            break;
        case REPRESENTATION:
            // The row's own change refills its Display choices.
            select_text(cell<QComboBox>(row, QStringLiteral("Representation")), panel_text());
            break;
        case DISPLAY:
            select_text(cell<QComboBox>(row, QStringLiteral("Display")), panel_text());
            break;
        case HEIGHT:
            if (auto* height = cell<QSpinBox>(row, QStringLiteral("Height"))) height->setValue(panel_value());
            break;
        case FIELD_COUNT:
            break;
    }
}

}  // namespace kelvara::ui
