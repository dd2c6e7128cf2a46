/*
 * Carries the user's general settings from the settings store into a two-tab form and back out as
 * one plain value struct. The caller loads a PreferencesValues, runs the dialog on it and, if it
 * gets a result, stores that result, so cancelling leaves the settings as they were. Inside the
 * dialog the widgets themselves are the working state: build() fills them from the struct, and
 * values() reads them back through the per-setting getters. Two small update slots keep the
 * captures controls and the number preview in step with what is selected. Pressing OK first passes
 * through the debug adapters page, which can hold the dialog open.
 */
#include "ui/dialogs/preferences/preferences_dialog.h"

#include "core/packs/cmsis_packs.h"
#include "shared/program/config.h"
#include "shared/text/number_format.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/preferences/debug_adapters_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace kelvara::ui {
namespace {

using Choice = std::pair<const char*, const char*>;  // (label, stored value)

// The second string of each pair is what gets saved and compared, so a label can be reworded
// freely, while a changed stored value would no longer match settings saved earlier. The first
// entry is also the one an unrecognised setting falls back to.
const Choice SCOPE_CHOICES[] = {{"Only variables used by an active widget", "widgets"},
                                {"All variables in the register", "all"}};
const Choice GAP_CHOICES[] = {{"Real acquisition time (gaps shown as recorded)", "real"},
                              {"Glued together (boundary line between captures)", "glued"}};
// This text is both the first row of the captures drop-down and the placeholder of the empty
// folder field, so the two read alike.
const QString DEFAULT_CAPTURES = QStringLiteral("Default (captures folder)");
const QString USER_CAPTURES = QStringLiteral("User selected folder");

// One whole number, one ordinary fraction and one very small value (1.23456e-05), so that a change
// of mode or decimals shows its effect on each kind of number.
const double PREVIEW_VALUES[] = {8009831.0, 3.14159265358979, 0.0000123456};

// Taking the array by reference lets the compiler deduce its length. The label becomes the visible
// text and the stored value the item's data, which selected() later reads back.
template <size_t N>
QComboBox* make_combo(const Choice (&choices)[N], const QString& value) {
    auto* combo = new QComboBox;
    for (const auto& [label, stored] : choices) combo->addItem(QString::fromUtf8(label), QString::fromUtf8(stored));
    // findData gives -1 for a value that is not in the list, and setting that index would leave
    // the box blank. Such a value selects the first row instead: an unknown scope shows as
    // "widgets", and accepting the dialog returns "widgets".
    const int index = combo->findData(value);
    combo->setCurrentIndex(index < 0 ? 0 : index);
    return combo;
}

// Does the same as make_combo for the number formats, whose modes and labels sit in two parallel
// arrays. Entry i of one must describe entry i of the other, and there must be a label for each
// mode.
QComboBox* make_mode_combo(const QString& value) {
    auto* combo = new QComboBox;
    for (size_t i = 0; i < MODES.size(); ++i) {
        combo->addItem(QString::fromUtf8(MODE_LABELS[i].data(), MODE_LABELS[i].size()),
                       QString::fromUtf8(MODES[i].data(), MODES[i].size()));
    }
    const int index = combo->findData(value);
    combo->setCurrentIndex(index < 0 ? 0 : index);
    return combo;
}

// The fallback is used only when no row is selected, as in an empty box. Otherwise the result is
// the stored value of the row, never its label.
QString selected(const QComboBox* combo, const char* fallback) {
    if (combo->currentIndex() < 0) return QString::fromUtf8(fallback);
    return combo->currentData().toString();
}

// Range and decimals must be set before the value, because setValue clamps and rounds to whatever
// is in force at that moment. With Qt's default maximum of 99.99, a history of 600 seconds would
// otherwise turn into 99.99.
QDoubleSpinBox* make_double(double min, double max, double step, int decimals, double value) {
    auto* box = new QDoubleSpinBox;
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setDecimals(decimals);
    box->setValue(value);
    return box;
}

QCheckBox* make_check(const char* text, bool checked, const QString& tip) {
    auto* box = new QCheckBox(QString::fromUtf8(text));
    box->setChecked(checked);
    box->setToolTip(tip);
    return box;
}

// The device-pack mirror folder lives under the pack manager's own key,
// which it reads each time it resolves where packs come from.
QString pack_mirror_key() { return QString::fromUtf8(PACK_MIRROR_KEY.data(), PACK_MIRROR_KEY.size()); }
// A key that was never written reads as an empty string, which means that no mirror is set.
QString stored_pack_mirror() { return settings()->value(pack_mirror_key()).toString(); }
// Trimming turns a folder of blanks into the empty string, so it counts as no mirror.
void store_pack_mirror(const QString& folder) { settings()->setValue(pack_mirror_key(), folder.trimmed()); }

}  // namespace

// The list is matched to the members of PreferencesValues by position, not by name. Swapping two
// neighbours of the same type, such as the by-date and by-workspace flags, would still compile and
// silently exchange the settings. A new preference needs its place here, in store_preferences(),
// in values() and in the struct.
PreferencesValues load_preferences() {
    namespace s = app_settings;
    return {s::wheel_zoom_factor(),     s::clear_plots_on_start(),   s::acquisition_scope(),
            s::follow_window_s(),       s::history_seconds(),        s::dashboard_hover_ms(),
            s::captures_dir(),          s::captures_by_date(),       s::captures_by_workspace(),
            s::capture_gap_mode(),      s::export_include_cursor(),  s::number_format_mode(),
            s::number_format_decimals(), s::telemetry_consent(),  stored_pack_mirror(),
            s::debug_adapters()};
}

void store_preferences(const PreferencesValues& v) {
    namespace s = app_settings;
    s::set_wheel_zoom_factor(v.wheel_zoom_factor);
    s::set_clear_plots_on_start(v.clear_plots_on_start);
    s::set_acquisition_scope(v.acquisition_scope);
    s::set_follow_window_s(v.follow_window_s);
    s::set_history_seconds(v.history_seconds);
    s::set_dashboard_hover_ms(v.dashboard_hover_ms);
    s::set_captures_dir(v.captures_dir);
    s::set_captures_by_date(v.captures_by_date);
    s::set_captures_by_workspace(v.captures_by_workspace);
    s::set_capture_gap_mode(v.capture_gap_mode);
    s::set_export_include_cursor(v.export_include_cursor);
    s::set_number_format_mode(v.number_format_mode);
    s::set_number_format_decimals(v.number_format_decimals);
    s::set_telemetry_consent(v.telemetry_consent);
    // This value goes to the pack manager's key instead of through an app_settings setter.
    store_pack_mirror(v.pack_mirror_folder);
    s::set_debug_adapters(v.debug_adapters);
}

// Builds the format once and applies it to each sample. It needs no widget, so the text can be
// produced without a dialog.
QString number_format_preview(const QString& mode, int decimals) {
    const NumberFormat format = make_number_format(mode.toStdString(), decimals);
    QStringList parts;
    for (double value : PREVIEW_VALUES) parts.append(QString::fromStdString(format_number(value, format)));
    return parts.join(QStringLiteral("  \u00b7  "));
}

std::optional<PreferencesValues> run_preferences_dialog(const PreferencesValues& current, QWidget* parent) {
    PreferencesDialog dialog(current, parent);
    // Any result but Accepted, be it Cancel or closing the window, yields no values. The dialog
    // lives on this stack frame, so the values are copied out before it is destroyed.
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.values();
}

PreferencesDialog::PreferencesDialog(const PreferencesValues& values, QWidget* parent) : QDialog(parent) {
    // The title has to be set before build(), which hands windowTitle() on to the dialog chrome.
    setWindowTitle(QStringLiteral("Preferences"));
    setObjectName(QStringLiteral("preferences_dialog"));
    setModal(true);
    build(values);
}

// Widgets are created without a parent and get their owner when they are added to a layout or tab.
// Signals are connected only after all controls exist, because update_preview() reads both the
// mode box and the decimals box and would meet a null pointer if filling the first one triggered
// it.
void PreferencesDialog::build(const PreferencesValues& v) {
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    tabs_ = new QTabWidget;
    column->addWidget(tabs_);
    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    tabs_->addTab(general, QStringLiteral("General"));

    // One decimal is kept, so a stored factor of 1.26 is shown, and returned on OK, as 1.3. The
    // lower bound keeps the factor above zero.
    wheel_zoom_ = make_double(0.1, 50.0, 0.5, 1, v.wheel_zoom_factor);
    wheel_zoom_->setToolTip(QStringLiteral(
        "How strongly the mouse wheel zooms plots: 1.0 is the plotting library's stock zoom per wheel notch, "
        "4.0 zooms four times as much per notch."));
    form->addRow(QStringLiteral("Plot wheel zoom factor:"), wheel_zoom_);

    clear_on_start_ = make_check(
        "Clear plots when starting acquisition", v.clear_plots_on_start,
        QStringLiteral("When checked, a new acquisition run wipes the previous run's data from the plots. When "
                       "unchecked, runs are kept and shown as separate segments."));
    form->addRow(QStringLiteral("On start:"), clear_on_start_);

    scope_ = make_combo(SCOPE_CHOICES, v.acquisition_scope);
    scope_->setToolTip(QStringLiteral(
        "Which variables are sampled when acquisition starts. 'Only variables used by an active widget' (default) "
        "samples exactly what is plotted, respecting each instrument's and dashboard's own active/inactive switch. "
        "'All variables in the register' samples every variable whose own Active flag is on, whether or not it "
        "sits on any instrument at all."));
    form->addRow(QStringLiteral("Acquisition scope:"), scope_);

    // The upper limit is 86400 seconds, one day, and three decimals allow windows down to a
    // millisecond.
    follow_window_ = make_double(0.0, 86400.0, 1.0, 3, v.follow_window_s);
    follow_window_->setSuffix(QStringLiteral(" s"));
    // Qt shows the special text when the box stands at its minimum, so "Whole run" appears for 0
    // only because the range starts there. Raising the minimum would attach the text to another
    // value.
    follow_window_->setSpecialValueText(QStringLiteral("Whole run"));
    follow_window_->setToolTip(QStringLiteral(
        "Width of the x-axis window plots follow while acquiring: on start each plot tracks the newest sample and "
        "shows this many seconds of history, fitting the data to 90% of the y-axis. Set to 0 to follow the whole "
        "run instead (the window keeps growing)."));
    form->addRow(QStringLiteral("Acquisition follow window:"), follow_window_);

    // With no decimals the history is held in whole seconds, and each step is a minute. As above,
    // "Unlimited" depends on the minimum being 0.
    history_ = make_double(0.0, 86400.0, 60.0, 0, v.history_seconds);
    history_->setSuffix(QStringLiteral(" s"));
    history_->setSpecialValueText(QStringLiteral("Unlimited"));
    history_->setToolTip(QStringLiteral(
        "How much of the most recent history a plot keeps sample-for-sample. Older data is thinned to its min/max "
        "envelope, which is what the plot draws anyway, so a long run cannot exhaust memory \u2014 but statistics "
        "over a range older than this window measure the envelope rather than every sample. The capture file "
        "always keeps every sample; load it to measure old data exactly. Set to 0 to keep the whole run at full "
        "resolution."));
    form->addRow(QStringLiteral("Full-resolution plot history:"), history_);

    hover_ = new QSpinBox;
    // The range comes before the value, since a new QSpinBox stops at 99 and would cut a delay of
    // 500 down to that. A stored delay outside 200 to 2000 is moved to the nearer limit.
    hover_->setRange(200, 2000);
    hover_->setSingleStep(50);
    hover_->setSuffix(QStringLiteral(" ms"));
    hover_->setValue(v.dashboard_hover_ms);
    hover_->setToolTip(QStringLiteral(
        "How long an instrument drag must hover over a tabified dashboard's tab before that dashboard "
        "auto-activates (recommended 400\u2013700 ms)."));
    form->addRow(QStringLiteral("Dashboard tab hover delay:"), hover_);

    export_cursor_ = make_check(
        "Include the cursor readout in exported images", v.export_include_cursor,
        QStringLiteral("When a plot is saved as a PNG, draw the cursor into the image at the last place it was "
                       "\u2014 its line, the circled samples and the time/values it put in the legend. The cursor "
                       "follows the pointer, so it is gone by the time the pointer reaches the save button; "
                       "without this the image shows the curves alone. The same switch is on each plot's save "
                       "button."));
    form->addRow(QStringLiteral("Plot export:"), export_cursor_);

    number_mode_ = make_mode_combo(v.number_format_mode);
    number_mode_->setToolTip(QStringLiteral(
        "How values with a fractional part are written. Automatic uses plain decimals and falls back to scientific "
        "notation only when the value is too small or too large to read that way; Decimal always writes plain "
        "decimals; Scientific always writes a mantissa and an exponent. Whole numbers are always shown exactly, in "
        "full, whichever notation is selected."));
    form->addRow(QStringLiteral("Number format:"), number_mode_);

    decimals_ = new QSpinBox;
    decimals_->setRange(0, MAX_DECIMALS);
    decimals_->setValue(v.number_format_decimals);
    decimals_->setToolTip(QStringLiteral(
        "How many decimals a fractional value is shown with. In Automatic mode trailing zeros are dropped, so this "
        "is an upper bound."));
    form->addRow(QStringLiteral("Decimals:"), decimals_);

    // Stays empty until update_preview() runs at the end of build().
    preview_ = new QLabel;
    preview_->setToolTip(QStringLiteral("How some sample values will be written."));
    form->addRow(QString(), preview_);

    captures_choice_ = new QComboBox;
    // These rows carry no stored data: their position is the meaning. Row 0 is the default folder
    // and row 1 the user's own, and update_captures_controls() and captures_dir() both test for 1,
    // so the order must not change.
    captures_choice_->addItems({DEFAULT_CAPTURES, USER_CAPTURES});
    captures_choice_->setCurrentIndex(v.captures_dir.isEmpty() ? 0 : 1);
    captures_choice_->setToolTip(QStringLiteral(
        "Choose where capture files (capture_*.hdf5) are saved: the app's default 'captures' folder, or a folder "
        "you pick."));
    form->addRow(QStringLiteral("Captures folder:"), captures_choice_);

    auto* folder_row = new QHBoxLayout;
    captures_field_ = new QLineEdit(v.captures_dir);
    captures_field_->setPlaceholderText(DEFAULT_CAPTURES);
    captures_field_->setToolTip(QStringLiteral("Folder where capture files (capture_*.hdf5) are saved."));
    browse_ = new QPushButton(QStringLiteral("Browse\u2026"));
    // The stretch of 1 gives spare width to the field, while the button keeps its natural size.
    folder_row->addWidget(captures_field_, 1);
    folder_row->addWidget(browse_);
    form->addRow(QString(), folder_row);

    by_date_ = make_check("Organize captures by date (YYYY-MM-DD)", v.captures_by_date,
                          QStringLiteral("When checked, each capture is saved into a subfolder named after its "
                                         "acquisition date (YYYY-MM-DD) inside the captures folder."));
    form->addRow(QString(), by_date_);
    by_workspace_ = make_check(
        "Organize captures by workspace name", v.captures_by_workspace,
        QStringLiteral("When checked, each capture is saved into a subfolder named after the current workspace (its "
                       "filename without extension). If both options are enabled, the date subfolder is the higher "
                       "level (date/workspace)."));
    form->addRow(QString(), by_workspace_);

    gap_mode_ = make_combo(GAP_CHOICES, v.capture_gap_mode);
    gap_mode_->setToolTip(QStringLiteral(
        "How several capture files opened together (Open Capture(s)) share one timeline. 'Real acquisition time' "
        "keeps each file's own wall-clock time, so the gap between two runs is however long it really was. 'Glued "
        "together' slides each file flush against the previous one's last sample instead, for comparing separate "
        "runs without the empty span between them, and marks each join with a vertical line."));
    form->addRow(QStringLiteral("Multi-capture gap:"), gap_mode_);

    telemetry_ = make_check("Share anonymous usage statistics", v.telemetry_consent,
                            QStringLiteral("Optional. Helps improve Kelvara; nothing is sent while this is off, and "
                                           "no acquired data, variable name or file ever forms part of it."));
    form->addRow(QStringLiteral("Privacy:"), telemetry_);

    auto* mirror_row = new QHBoxLayout;
    // Unlike the captures folder, this has no drop-down beside it: the field is always editable,
    // and leaving it empty is itself the choice of no mirror.
    mirror_field_ = new QLineEdit(v.pack_mirror_folder);
    mirror_field_->setPlaceholderText(QStringLiteral("None (download from the pack index)"));
    mirror_field_->setToolTip(QStringLiteral(
        "A local folder holding a copy of the CMSIS pack index (index.pidx), the pack descriptions and the packs "
        "side by side. When set, a missing device pack is installed from this folder instead of being downloaded. "
        "Leave it empty to use the pack index."));
    mirror_browse_ = new QPushButton(QStringLiteral("Browse\u2026"));
    mirror_row->addWidget(mirror_field_, 1);
    mirror_row->addWidget(mirror_browse_);
    form->addRow(QStringLiteral("Device pack mirror folder:"), mirror_row);

    // The page works on its own copy of the adapters. Edits reach the caller only through
    // debug_adapters() after the dialog is accepted.
    adapters_page_ = new DebugAdaptersPage(v.debug_adapters);
    tabs_->addTab(adapters_page_, QStringLiteral("Debug adapters"));

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept is virtual, so connecting to QDialog's version still runs the override below, with
    // its adapter check.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(box);

    // The signals carry the new index or value, but the slots take no arguments and read the
    // controls themselves; Qt drops the surplus argument.
    connect(captures_choice_, &QComboBox::currentIndexChanged, this, &PreferencesDialog::update_captures_controls);
    connect(browse_, &QPushButton::clicked, this, &PreferencesDialog::browse);
    connect(mirror_browse_, &QPushButton::clicked, this, &PreferencesDialog::browse_mirror);
    connect(number_mode_, &QComboBox::currentIndexChanged, this, &PreferencesDialog::update_preview);
    connect(decimals_, &QSpinBox::valueChanged, this, &PreferencesDialog::update_preview);
    // Nothing was connected while the controls were being filled, so both updates are called once
    // by hand to match the initial values.
    update_captures_controls();
    update_preview();

    // The width comes from the layout's size hint, so this has to follow the last added row and
    // the first preview text; anything added later would not be counted.
    fix_dialog_size(this, column->totalSizeHint().width() + 2);
}

// The field is disabled but not cleared, so a folder typed earlier is still there if the user
// switches to the default and back.
void PreferencesDialog::update_captures_controls() {
    const bool user_folder = captures_choice_->currentIndex() == 1;
    captures_field_->setEnabled(user_folder);
    browse_->setEnabled(user_folder);
}

// Reads through the same getters as values(), so the preview shows the mode and decimals that OK
// would return.
void PreferencesDialog::update_preview() {
    preview_->setText(number_format_preview(number_format_mode(), number_format_decimals()));
}

void PreferencesDialog::browse() {
    const QString chosen =
        modal_hooks().choose_folder(this, QStringLiteral("Select captures folder"), captures_field_->text().trimmed());
    // An empty answer means no folder was picked, and the present text is kept. Writing it into
    // the field would erase the user's folder.
    if (!chosen.isEmpty()) captures_field_->setText(chosen);
}

void PreferencesDialog::browse_mirror() {
    const QString chosen = modal_hooks().choose_folder(this, QStringLiteral("Select device pack mirror folder"),
                                                       mirror_field_->text().trimmed());
    if (!chosen.isEmpty()) mirror_field_->setText(chosen);
}

PreferencesValues PreferencesDialog::values() const {
    // Matched by position to the struct, as in load_preferences(), so both lists must follow the
    // member order.
    return {wheel_zoom_factor(),  clear_plots_on_start(),  acquisition_scope(),      follow_window_s(),
            history_seconds(),    dashboard_hover_ms(),    captures_dir(),           captures_by_date(),
            captures_by_workspace(), capture_gap_mode(),   export_include_cursor(),  number_format_mode(),
            number_format_decimals(), telemetry_consent(), pack_mirror_folder(),     debug_adapters()};
}

// Returns a copy, so the list remains valid after the page is gone.
std::vector<DebugAdapter> PreferencesDialog::debug_adapters() const { return adapters_page_->adapters(); }

void PreferencesDialog::accept() {
    // check() has already selected the faulty adapter and shown its problem, but possibly on a tab
    // that is hidden, so that tab is brought forward. Returning without calling the base class
    // keeps the dialog open with all edits intact.
    if (!adapters_page_->check().isEmpty()) {
        tabs_->setCurrentWidget(adapters_page_);
        return;
    }
    QDialog::accept();
}

double PreferencesDialog::wheel_zoom_factor() const { return wheel_zoom_->value(); }
bool PreferencesDialog::clear_plots_on_start() const { return clear_on_start_->isChecked(); }
// The fallbacks given to selected() here and in the getters below equal the defaults in
// PreferencesValues and should be changed together with them.
QString PreferencesDialog::acquisition_scope() const { return selected(scope_, "widgets"); }
double PreferencesDialog::follow_window_s() const { return follow_window_->value(); }
double PreferencesDialog::history_seconds() const { return history_->value(); }
int PreferencesDialog::dashboard_hover_ms() const { return hover_->value(); }
QString PreferencesDialog::captures_dir() const {
    // Choosing the user folder but leaving the field blank also gives an empty string, which
    // stands for the default folder. The next time the dialog opens with that value, the drop-down
    // is back on its first row.
    return captures_choice_->currentIndex() == 1 ? captures_field_->text().trimmed() : QString();
}
bool PreferencesDialog::captures_by_date() const { return by_date_->isChecked(); }
bool PreferencesDialog::captures_by_workspace() const { return by_workspace_->isChecked(); }
QString PreferencesDialog::capture_gap_mode() const { return selected(gap_mode_, "real"); }
bool PreferencesDialog::export_include_cursor() const { return export_cursor_->isChecked(); }
QString PreferencesDialog::number_format_mode() const { return selected(number_mode_, "auto"); }
int PreferencesDialog::number_format_decimals() const { return decimals_->value(); }
bool PreferencesDialog::telemetry_consent() const { return telemetry_->isChecked(); }
QString PreferencesDialog::pack_mirror_folder() const { return mirror_field_->text().trimmed(); }

}  // namespace kelvara::ui
