/*
 * Builds one transform stage's row and converts it to and from a ProcessorConfig. The position in
 * STAGE_TYPES ties everything together: the selector's items, the stacked pages and the type read
 * back by config() all share that index, so their orders must match. Edits reach the owner through
 * the callbacks, while the row keeps no stage data besides its widgets. make_stage_menu offers the
 * same table as a menu and hands the chosen type to its caller.
 */
#include "ui/dialogs/variables/calc_stage_row.h"

#include "processing/pipeline/processors.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace kelvara::ui {
namespace {

// Range and decimals are set before the value because the spin box clamps and rounds whatever it
// is given. With Qt's default maximum of 99.99, a larger starting value would otherwise be cut.
QDoubleSpinBox* number_field(double low, double high, int decimals, double value, const QString& suffix = {}) {
    auto* box = new QDoubleSpinBox;
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    // With tracking on, valueChanged fires for each keystroke, so the owner can check the
    // definition while a number is still being typed.
    box->setKeyboardTracking(true);
    return box;
}

QWidget* labelled(const QString& label, QWidget* field) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    if (label.isEmpty()) {
        form->addRow(field);
    } else {
        form->addRow(label, field);
    }
    return page;
}

QToolButton* row_button(const QString& text, const QString& tip) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(tip);
    b->setFixedWidth(32);
    return b;
}

// The stored parameter as a number, or the default when absent or not one.
double stored_number(const ProcessorConfig& cfg, const char* key, double fallback) {
    const JsonValue* v = cfg.params.find(key);
    if (!v) return fallback;
    // The conversion reports an unusable value by throwing. Catching it here lets set_config
    // finish loading the row.
    try {
        return pipeline::parameter_to_double(*v);
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

CalcStageRow::CalcStageRow(Callbacks callbacks, QWidget* parent) : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("calc_stage_row"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    type_ = new QComboBox;
    for (const StageType& t : STAGE_TYPES) type_->addItem(QString::fromUtf8(t.label));
    row->addWidget(type_);

    pages_ = new QStackedWidget;
    gain_ = number_field(-1e12, 1e12, 6, 1.0);
    offset_ = number_field(-1e12, 1e12, 6, 0.0);
    cutoff_ = number_field(0.0001, 1e6, 4, 5.0, QStringLiteral(" Hz"));
    convert_ = new QComboBox;
    for (std::string_view name : CONVERT_TYPES) convert_->addItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    // Pages follow the order of STAGE_TYPES because the selector's index picks the page directly:
    // "Low-pass filter" is index 2 and so shows the third page, the cutoff. Types without a
    // parameter still need a page, or the later ones would shift.
    pages_->addWidget(labelled(QStringLiteral("Gain:"), gain_));
    pages_->addWidget(labelled(QStringLiteral("Offset:"), offset_));
    pages_->addWidget(labelled(QStringLiteral("Cutoff:"), cutoff_));
    pages_->addWidget(labelled({}, new QLabel(QStringLiteral("\u222b v dt  (trapezoidal, from acquisition start)"))));
    pages_->addWidget(labelled({}, new QLabel(QStringLiteral("|x|"))));
    pages_->addWidget(labelled(QStringLiteral("To type:"), convert_));
    row->addWidget(pages_, 1);

    up_ = row_button(QStringLiteral("\u25b2"), QStringLiteral("Move up"));
    down_ = row_button(QStringLiteral("\u25bc"), QStringLiteral("Move down"));
    remove_ = row_button(QStringLiteral("\U0001f5d1"), QStringLiteral("Remove stage"));
    for (QToolButton* b : {up_, down_, remove_}) row->addWidget(b);

    // Only this callback may be left empty. move and remove are called without a test, so the
    // owner must supply both.
    auto changed = [this] {
        if (callbacks_.changed) callbacks_.changed();
    };
    connect(type_, &QComboBox::currentIndexChanged, this, [this, changed](int index) {
        pages_->setCurrentIndex(index);
        changed();
    });
    for (QDoubleSpinBox* box : {gain_, offset_, cutoff_}) connect(box, &QDoubleSpinBox::valueChanged, this, changed);
    connect(convert_, &QComboBox::currentIndexChanged, this, changed);
    connect(up_, &QToolButton::clicked, this, [this] { callbacks_.move(this, -1); });
    connect(down_, &QToolButton::clicked, this, [this] { callbacks_.move(this, +1); });
    connect(remove_, &QToolButton::clicked, this, [this] { callbacks_.remove(this); });
}

// Writes only the selected type's parameter; values left on the other pages stay in the widgets.
// "integrate" and "abs" give a stage with empty params.
ProcessorConfig CalcStageRow::config() const {
    ProcessorConfig cfg;
    cfg.type = std::string(STAGE_TYPES[static_cast<size_t>(type_->currentIndex())].type);
    if (cfg.type == "scale") cfg.params.insert_or_assign("gain", JsonValue(gain_->value()));
    if (cfg.type == "offset") cfg.params.insert_or_assign("offset", JsonValue(offset_->value()));
    if (cfg.type == "lowpass") cfg.params.insert_or_assign("cutoff_hz", JsonValue(cutoff_->value()));
    if (cfg.type == "convert") cfg.params.insert_or_assign("sym_type", JsonValue(convert_->currentText().toStdString()));
    return cfg;
}

// The setters emit the same signals as user edits, so changed can run midway. Loading a low-pass
// of 10 Hz into a new row reports once after the type switch, still at 5 Hz, and again at 10.
void CalcStageRow::set_config(const ProcessorConfig& cfg) {
    for (size_t i = 0; i < STAGE_TYPES.size(); ++i) {
        if (STAGE_TYPES[i].type == cfg.type) type_->setCurrentIndex(static_cast<int>(i));
    }
    // Read back from the selector, not from cfg, since an unknown type leaves the selector where
    // it was and the parameter must suit the page shown.
    const std::string type = std::string(STAGE_TYPES[static_cast<size_t>(type_->currentIndex())].type);
    if (type == "scale") gain_->setValue(stored_number(cfg, "gain", 1.0));
    if (type == "offset") offset_->setValue(stored_number(cfg, "offset", 0.0));
    if (type == "lowpass") cutoff_->setValue(stored_number(cfg, "cutoff_hz", 5.0));
    if (type == "convert") {
        const JsonValue* v = cfg.params.find("sym_type");
        // A missing, non-string or unlisted name gives -1, which keeps the current choice.
        const int at = v && v->is_string() ? convert_->findText(QString::fromStdString(v->as_string())) : -1;
        if (at >= 0) convert_->setCurrentIndex(at);
    }
}

QMenu* make_stage_menu(QPushButton* button, const std::function<void(std::string_view type)>& on_add) {
    auto* menu = new QMenu(button);
    for (const StageType& t : STAGE_TYPES) {
        // The view points at a literal in the constant table, so the action's copy stays valid
        // after the loop.
        const std::string_view type = t.type;
        menu->addAction(QString::fromUtf8(t.label), button, [on_add, type] { on_add(type); });
    }
    // setMenu does not take ownership; the menu is freed because it was created as the button's
    // child.
    button->setMenu(menu);
    return menu;
}

}  // namespace kelvara::ui
