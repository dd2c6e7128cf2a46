#pragma once
// The "Debug adapters" page of Preferences: the user's own OpenOCD adapter
// configurations, each listed in the probe picker beside the USB probes. A
// list of adapters with Add and Remove, and for the selected one its name,
// its interface configuration (a file, or lines typed in), its target
// configuration (none for the generic Cortex-M target, a file or lines), an
// optional transport and an optional speed. The page edits a working copy;
// an adapter keeps the id it was created with whatever else changes.
#include "shared/target/debug_adapter.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace kelvara::ui {

// One configuration source: a drop-down of kinds, and beneath it a file
// field with "Browse…" or a box for lines.
struct ScriptEditor {
    QWidget* widget = nullptr;
    QComboBox* choice = nullptr;  // data: the AdapterScript::Kind as int
    QStackedWidget* stack = nullptr;
    QLineEdit* file = nullptr;
    QPushButton* browse = nullptr;
    QPlainTextEdit* lines = nullptr;

    AdapterScript value() const;
    void set(const AdapterScript& script);
};

class DebugAdaptersPage : public QWidget {
    Q_OBJECT
public:
    explicit DebugAdaptersPage(std::vector<DebugAdapter> adapters, QWidget* parent = nullptr);

    // The adapters as edited, in list order.
    const std::vector<DebugAdapter>& adapters() const { return adapters_; }
    // The first problem among the adapters (a record that does not validate,
    // or a name used twice), empty when every one can be used. The page
    // selects the adapter concerned and shows the problem.
    QString check();

    // Chooses a configuration file: empty text means cancelled.
    using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }

    // The controls, for tests and the dialog.
    QListWidget* list() const { return list_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QLineEdit* name_field() const { return name_; }
    QLabel* source_label() const { return source_; }
    const ScriptEditor& interface_editor() const { return interface_; }
    const ScriptEditor& target_editor() const { return target_; }
    QComboBox* transport_combo() const { return transport_; }
    QSpinBox* speed_box() const { return speed_; }
    QLabel* problem_label() const { return problem_; }

private:
    void build();
    ScriptEditor make_editor(bool with_none, const QString& what);
    void add_adapter();
    void remove_adapter();
    void show_adapter(int row);
    void store_editor();
    void update_problem();
    void browse(QLineEdit* field, const QString& title);

    std::vector<DebugAdapter> adapters_;
    int current_ = -1;
    bool loading_ = false;  // the editor is being filled: edits are not stored
    FileChooser choose_file_;

    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QWidget* editor_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* source_ = nullptr;
    ScriptEditor interface_;
    ScriptEditor target_;
    QComboBox* transport_ = nullptr;
    QSpinBox* speed_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* empty_hint_ = nullptr;
};

}  // namespace kelvara::ui
