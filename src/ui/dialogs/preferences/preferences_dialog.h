#pragma once
// ui/dialogs/preferences holds the settings that belong to no workspace:
// Preferences with its Debug adapters page, and the colour-scheme editor.
//
// The Preferences dialog: edits the general settings that belong to no
// workspace. It never touches the settings store: the caller hands it the
// current values, and after acceptance reads the chosen ones back and writes
// them with the settings accessors.
#include "shared/target/debug_adapter.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kelvara::ui {

class DebugAdaptersPage;

// The values the dialog edits, named after their settings accessors.
struct PreferencesValues {
    double wheel_zoom_factor = 1.2;
    bool clear_plots_on_start = true;
    QString acquisition_scope = QStringLiteral("widgets");
    double follow_window_s = 10.0;
    double history_seconds = 600.0;
    int dashboard_hover_ms = 500;
    QString captures_dir;  // empty = the default captures folder
    bool captures_by_date = false;
    bool captures_by_workspace = false;
    QString capture_gap_mode = QStringLiteral("real");
    bool export_include_cursor = false;
    QString number_format_mode = QStringLiteral("auto");
    int number_format_decimals = 6;
    bool telemetry_consent = false;
    QString pack_mirror_folder;  // empty = device packs come from the network
    std::vector<DebugAdapter> debug_adapters;  // the user's own OpenOCD adapters

    bool operator==(const PreferencesValues&) const = default;
};

// The current values from the settings accessors.
PreferencesValues load_preferences();
// Writes every value through its settings accessor (which validates it).
void store_preferences(const PreferencesValues& values);

// The preview line: 8009831, 3.14159265358979 and 1.23456e-05 written in the
// given mode and decimals, joined by "  ·  ".
QString number_format_preview(const QString& mode, int decimals);

// Runs the dialog modally (through modal_hooks().run_dialog) on `current`
// and returns the chosen values when it was accepted; absent otherwise.
// Writing them (store_preferences) and pushing them to the live views is the
// caller's part.
std::optional<PreferencesValues> run_preferences_dialog(const PreferencesValues& current, QWidget* parent = nullptr);

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesDialog(const PreferencesValues& values, QWidget* parent = nullptr);

    // The chosen values (valid after the dialog ends).
    PreferencesValues values() const;
    double wheel_zoom_factor() const;
    bool clear_plots_on_start() const;
    QString acquisition_scope() const;
    double follow_window_s() const;
    double history_seconds() const;
    int dashboard_hover_ms() const;
    // Empty while "Default (captures folder)" is selected, whatever the field holds.
    QString captures_dir() const;
    bool captures_by_date() const;
    bool captures_by_workspace() const;
    QString capture_gap_mode() const;
    bool export_include_cursor() const;
    QString number_format_mode() const;
    int number_format_decimals() const;
    bool telemetry_consent() const;
    // The trimmed folder text; empty = none.
    QString pack_mirror_folder() const;
    std::vector<DebugAdapter> debug_adapters() const;

    // Accepts only when every debug adapter can be used; otherwise the
    // "Debug adapters" page comes forward showing the first problem.
    void accept() override;

    // The controls, for the window's own wiring and for tests.
    QDoubleSpinBox* wheel_zoom_box() const { return wheel_zoom_; }
    QDoubleSpinBox* follow_window_box() const { return follow_window_; }
    QDoubleSpinBox* history_box() const { return history_; }
    QSpinBox* hover_box() const { return hover_; }
    QSpinBox* decimals_box() const { return decimals_; }
    QComboBox* scope_combo() const { return scope_; }
    QComboBox* number_mode_combo() const { return number_mode_; }
    QComboBox* captures_combo() const { return captures_choice_; }
    QComboBox* gap_mode_combo() const { return gap_mode_; }
    QLineEdit* captures_field() const { return captures_field_; }
    QPushButton* browse_button() const { return browse_; }
    QLineEdit* mirror_field() const { return mirror_field_; }
    QPushButton* mirror_browse_button() const { return mirror_browse_; }
    QLabel* preview_label() const { return preview_; }
    QTabWidget* tabs() const { return tabs_; }
    DebugAdaptersPage* adapters_page() const { return adapters_page_; }

private:
    void build(const PreferencesValues& values);
    void update_captures_controls();
    void update_preview();
    void browse();
    void browse_mirror();

    QDoubleSpinBox* wheel_zoom_ = nullptr;
    QCheckBox* clear_on_start_ = nullptr;
    QComboBox* scope_ = nullptr;
    QDoubleSpinBox* follow_window_ = nullptr;
    QDoubleSpinBox* history_ = nullptr;
    QSpinBox* hover_ = nullptr;
    QCheckBox* export_cursor_ = nullptr;
    QComboBox* number_mode_ = nullptr;
    QSpinBox* decimals_ = nullptr;
    QLabel* preview_ = nullptr;
    QComboBox* captures_choice_ = nullptr;
    QLineEdit* captures_field_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* by_date_ = nullptr;
    QCheckBox* by_workspace_ = nullptr;
    QComboBox* gap_mode_ = nullptr;
    QCheckBox* telemetry_ = nullptr;
    QLineEdit* mirror_field_ = nullptr;
    QPushButton* mirror_browse_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    DebugAdaptersPage* adapters_page_ = nullptr;
};

}  // namespace kelvara::ui
