/*
 * Builds the shared transform and sample rate controls and routes their changes into the kind's
 * configuration. The constructor only creates and fills the widgets; edits take effect once bind()
 * has wrapped the configuration in setters and passed them to connect_controls. From then on a
 * change runs the setter first and the hooks after it, so a hook reads the new value from the
 * configuration. The way back, show_values and show_rate, blocks signals and therefore triggers
 * neither. Context menu entries act on the same widgets and so reach the configuration by the same
 * handlers.
 */
#include "ui/dashboard/widgets/spectral/spectral_settings_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvara::ui {

using analysis::MeanRemoval;
using analysis::SampleRateMode;

SpectralSettingsPanel::SpectralSettingsPanel(QWidget* owner, const Options& options) : owner_(owner) {
    auto* panel = new QWidget(owner);
    panel->setObjectName(options.prefix + QStringLiteral("_settings_panel"));
    panel->hide();
    panel_ = panel;
    outer_ = new QVBoxLayout(panel);
    outer_->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The groups built here sit in a column of their own, and add_group appends to the outer
    // layout, so a kind's groups land below them in the order they are added.
    outer_->addLayout(column);

    auto* transform = new QGroupBox(QStringLiteral("Transform"), panel);
    auto* grid = new QGridLayout(transform);
    grid->setColumnStretch(4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Window:"), transform), 0, 0);
    window_combo_ = new QComboBox(transform);
    window_combo_->setObjectName(options.prefix + QStringLiteral("_window_combo"));
    spectral::add_entries(window_combo_, analysis::WINDOW_TYPES);
    grid->addWidget(window_combo_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Size:"), transform), 0, 2);
    size_combo_ = new QComboBox(transform);
    size_combo_->setObjectName(options.prefix + QStringLiteral("_size_combo"));
    for (const int size : options.sizes) size_combo_->addItem(QString::number(size), size);
    size_combo_->setToolTip(options.size_tooltip);
    grid->addWidget(size_combo_, 0, 3);
    if (options.overlap) {
        grid->addWidget(new QLabel(QStringLiteral("Overlap:"), transform), 1, 0);
        overlap_combo_ = new QComboBox(transform);
        overlap_combo_->setObjectName(options.prefix + QStringLiteral("_overlap_combo"));
        // The item data is value(o), not the enumerator's number: show() selects by that value and
        // the handler turns it back with overlap_from_value.
        spectral::add_entries(overlap_combo_, analysis::OVERLAPS,
                              [](analysis::Overlap o) { return analysis::value(o); });
        grid->addWidget(overlap_combo_, 1, 1);
    }
    mean_check_ = new QCheckBox(QStringLiteral("Remove mean"), transform);
    mean_check_->setObjectName(options.prefix + QStringLiteral("_mean_check"));
    mean_check_->setToolTip(options.mean_tooltip);
    // The second row starts with the overlap label and selector when offered, so the check box
    // moves from column 0 to column 2.
    grid->addWidget(mean_check_, 1, options.overlap ? 2 : 0, 1, 2);
    column->addWidget(transform);

    const spectral::SampleRateControls rate = spectral::make_sample_rate_group(panel, options.prefix);
    rate_mode_combo_ = rate.mode;
    rate_box_ = rate.rate;
    column->addWidget(rate.group);
}

void SpectralSettingsPanel::give_back() {
    // The QPointer reads null once the panel has been destroyed, for instance together with a
    // borrower that was its parent.
    if (!panel_) return;
    panel_->hide();
    panel_->setParent(owner_);
}

void SpectralSettingsPanel::add_group(QWidget* group) { outer_->addWidget(group); }

void SpectralSettingsPanel::connect_controls(Editors edit, Hooks hooks) {
    // The owner is the context: the controls stop editing once it is gone,
    // even while a borrower still holds the panel.
    const auto changed = hooks.transform_changed;
    QObject::connect(window_combo_, &QComboBox::currentIndexChanged, owner_, [this, changed, set = edit.window](int i) {
        // Index -1 means no entry is selected. Its item data is invalid and would convert to 0,
        // writing a window type nobody picked.
        if (i < 0) return;
        set(static_cast<analysis::WindowType>(window_combo_->itemData(i).toInt()));
        changed();
    });
    QObject::connect(size_combo_, &QComboBox::currentIndexChanged, owner_, [this, changed, set = edit.size](int i) {
        if (i < 0) return;
        set(size_combo_->itemData(i).toInt());
        changed();
    });
    // The overlap setter is filled only for a configuration with an overlap field, and calling an
    // empty std::function throws. A panel built with the overlap option must therefore be bound to
    // such a configuration.
    if (overlap_combo_) {
        QObject::connect(
            overlap_combo_, &QComboBox::currentIndexChanged, owner_, [this, changed, set = edit.overlap](int i) {
                if (i < 0) return;
                set(analysis::overlap_from_value(static_cast<std::int64_t>(overlap_combo_->itemData(i).toInt())));
                changed();
            });
    }
    // toggled also fires when the context menu sets the box, so both routes end here; show_values
    // blocks it.
    QObject::connect(mean_check_, &QCheckBox::toggled, owner_, [changed, set = edit.mean](bool on) {
        set(on ? MeanRemoval::RemoveMean : MeanRemoval::Disabled);
        changed();
    });
    QObject::connect(rate_mode_combo_, &QComboBox::currentIndexChanged, owner_,
                     [this, changed, mode_changed = hooks.rate_mode_changed, set = edit.rate_mode](int i) {
                         if (i < 0) return;
                         // The setter refuses a mode the configuration already has, and then
                         // neither hook runs. On a switch to Manual it also settles the manual
                         // rate: with none kept and 1000 measured, the configuration holds 1000
                         // before the hooks are called.
                         if (!set(static_cast<SampleRateMode>(rate_mode_combo_->itemData(i).toInt()))) return;
                         // Runs before the general hook, so the kind can bring the controls in
                         // line with the new mode before it handles the changed transform.
                         mode_changed();
                         changed();
                     });
    QObject::connect(rate_box_, &QDoubleSpinBox::valueChanged, owner_,
                     [changed, restoring = hooks.restoring, set = edit.manual_rate](double value) {
                         // Asked at the moment of each change, not when connecting, so the kind
                         // can switch it on and off around a restore.
                         if (restoring()) return;
                         set(value);
                         changed();
                     });
}

void SpectralSettingsPanel::show_values(analysis::WindowType window, int size, MeanRemoval mean, SampleRateMode mode,
                                        std::optional<int> overlap) {
    spectral::select_data(window_combo_, static_cast<int>(window));
    spectral::select_data(size_combo_, size);
    // Empty for a configuration without an overlap field; select_data also accepts the null
    // selector of a panel built without one.
    if (overlap) spectral::select_data(overlap_combo_, *overlap);
    spectral::select_data(rate_mode_combo_, static_cast<int>(mode));
    // select_data guards only the combos, so the check box needs its own blocker; otherwise
    // showing a configuration would write it back and call the transform hook.
    const QSignalBlocker block(mean_check_);
    mean_check_->setChecked(mean == MeanRemoval::RemoveMean);
}

void SpectralSettingsPanel::set_editable(bool editable, bool manual_mode) {
    for (QWidget* control : {static_cast<QWidget*>(window_combo_), static_cast<QWidget*>(size_combo_),
                             static_cast<QWidget*>(mean_check_), static_cast<QWidget*>(rate_mode_combo_)}) {
        control->setEnabled(editable);
    }
    // In Auto mode the box only displays a rate, and a typed value would be stored as the manual
    // one.
    rate_box_->setEnabled(manual_mode && editable);
}

void SpectralSettingsPanel::show_rate(bool manual_mode, const std::optional<double>& manual,
                                      const std::optional<double>& measured) {
    spectral::show_rate(rate_box_, manual_mode, manual, measured);
}

void SpectralSettingsPanel::add_menu_entries(QMenu& menu, bool exclusive) const {
    spectral::add_choice_menu(menu, QStringLiteral("Window"), window_combo_, exclusive);
    spectral::add_choice_menu(menu, QStringLiteral("Window size"), size_combo_, exclusive);
    // add_choice_menu dereferences the combo at once, and this one is null when the overlap is not
    // offered.
    if (overlap_combo_) spectral::add_choice_menu(menu, QStringLiteral("Overlap"), overlap_combo_, exclusive);
    QAction* mean = menu.addAction(QStringLiteral("Remove mean"));
    mean->setCheckable(true);
    mean->setChecked(mean_check_->isChecked());
    mean->setEnabled(mean_check_->isEnabled());
    // triggered carries the entry's new check state. setChecked then emits toggled if the state
    // differs, which runs the mean removal handler from connect_controls; nothing is written to
    // the configuration here.
    QObject::connect(mean, &QAction::triggered, mean_check_, &QCheckBox::setChecked);
    spectral::add_choice_menu(menu, QStringLiteral("Sample rate"), rate_mode_combo_, exclusive);
}

}  // namespace kelvara::ui
