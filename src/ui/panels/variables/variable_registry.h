#pragma once
// ui/panels/variables holds the two variable docks: Variables (this
// header) and ELF Symbols, with the tree pieces they share.
//
// The Variables dock: one row per registry variable (acquired, calculated and
// constant), filtered by text, kind and visibility, flat or grouped by
// structure, with a Status icon, inline rename and a context menu. A pure
// view: every request leaves as a signal, and the main window pushes fresh
// state back, which rebuilds the rows.
#include "shared/records/runtime_states.h"
#include "ui/panels/variables/instrument_menu.h"

#include <QDockWidget>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QLineEdit;
class QMenu;
class QToolButton;

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

class ColumnFitter;
struct VariableRow;

inline const QString CONSTANT_STATUS_TOOLTIP =
    QStringLiteral("Constant — always available.\nA fixed value: never acquired, and never waiting on anything.");
inline const QString CALC_GROUP = QStringLiteral("_calculated");
inline const QString CONST_GROUP = QStringLiteral("_constants");

// A variable's state as the main window works it out, with its tooltip.
struct DependencyState {
    std::variant<RuntimeState, CalcStatus> state;
    QString tooltip;
};

// The dock's tree: drags the selection (in display order) as channel ids.
class RegistryTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit RegistryTree(QWidget* parent = nullptr);
    // Selected channel rows and every visible row under a selected group,
    // in display order, each once.
    QStringList ordered_selected_ids() const;

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
};

class VariableRegistryPanel : public QDockWidget {
    Q_OBJECT
public:
    enum Column { NAME = 0, STATUS = 1, ADDRESS = 2, TYPE = 3, SIZE = 4 };
    static constexpr int ID_ROLE = Qt::UserRole;
    static constexpr int FILTER_ROLE = Qt::UserRole + 1;
    static constexpr int KIND_ROLE = Qt::UserRole + 2;
    static constexpr int GROUP_ROLE = Qt::UserRole + 3;
    static constexpr int EDIT_ROLE = Qt::UserRole + 4;

    explicit VariableRegistryPanel(QWidget* parent = nullptr);
    ~VariableRegistryPanel() override;

    void set_registry(const ChannelRegistry* registry);
    void set_used(const QSet<QString>& ids);
    void set_instruments(std::vector<InstrumentEntry> instruments);
    void set_unavailable(const QSet<QString>& ids);
    void set_dependency_states(QHash<QString, DependencyState> states);
    void refresh();
    void focus_filter();
    QStringList selected_ids() const { return tree_->ordered_selected_ids(); }

    // The filter-row choices ("all", "acquired", "calculated", "constant";
    // "all", "listed", "available"), also reachable through their menus.
    void set_kind_filter(const QString& kind);
    void set_visibility_mode(const QString& mode);
    void set_tree_mode(bool on);
    bool tree_mode() const { return tree_mode_; }

    // ---- for the tests
    RegistryTree* tree() const { return tree_; }
    QLineEdit* filter_edit() const { return filter_; }
    QToolButton* case_button() const { return case_button_; }
    QToolButton* remove_selected_button() const { return remove_selected_; }
    QToolButton* remove_all_button() const { return remove_all_; }
    QTreeWidgetItem* row(const QString& channel_id) const;
    QTreeWidgetItem* group(const QString& key) const { return groups_.value(key); }
    std::unique_ptr<QMenu> build_context_menu();
    std::unique_ptr<QMenu> build_header_menu();
    void click_status(QTreeWidgetItem* item);
    // Commits an inline rename as the editor would.
    void commit_rename(QTreeWidgetItem* item, const QString& text);

signals:
    void rename_requested(const QString& channel_id, const QString& name);
    void reset_name_requested(const QStringList& ids);
    void delete_requested(const QStringList& ids);
    void remove_all_requested();
    void remove_unused_requested();
    void add_to_instrument_requested(const QStringList& ids, const QString& instrument_id);
    void new_instrument_requested(const QStringList& ids);
    void new_calc_requested();
    void new_calc_from_requested(const QStringList& ids);
    void edit_calc_requested(const QString& channel_id);
    void duplicate_calc_requested(const QString& channel_id);
    void new_constant_requested();
    void edit_constant_requested(const QString& channel_id);
    void new_memory_variable_requested();
    void edit_memory_variable_requested(const QString& channel_id);
    void reassign_variable_requested(const QString& channel_id);
    void edit_value_aliases_requested(const QString& channel_id);
    void show_dependencies_requested(const QString& channel_id);
    void set_hidden_requested(const QStringList& ids, bool hidden);
    void toggle_active_requested(const QString& channel_id);

private:
    void build_ui();
    void repaint_icons();
    QTreeWidgetItem* place_row(const VariableRow& row, QTreeWidgetItem* item);
    QTreeWidgetItem* group_for(const QString& key, const QString& label, QTreeWidgetItem* parent);
    void apply_filter();
    void restore_folds();
    void on_fold(QTreeWidgetItem* item, bool expanded);
    void confirm_remove_all();
    void install_name_editor();

    RegistryTree* tree_ = nullptr;
    ColumnFitter* fitter_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QToolButton* case_button_ = nullptr;
    QToolButton* kind_button_ = nullptr;
    QToolButton* visibility_button_ = nullptr;
    QToolButton* tree_button_ = nullptr;
    QToolButton* new_calc_ = nullptr;
    QToolButton* new_constant_ = nullptr;
    QToolButton* new_memory_ = nullptr;
    QToolButton* remove_selected_ = nullptr;
    QToolButton* remove_all_ = nullptr;
    QToolButton* remove_unused_ = nullptr;
    QToolButton* collapse_ = nullptr;
    QToolButton* expand_ = nullptr;
    QMenu* kind_menu_ = nullptr;
    QMenu* visibility_menu_ = nullptr;

    // What the last rebuild read of every registry variable, shown or not.
    struct RowFacts {
        QString kind;
        bool user_defined = false;
        bool hidden = false;
    };
    QHash<QString, RowFacts> facts_;
    int registry_count() const { return static_cast<int>(facts_.size()); }
    bool is_hidden(const QString& id) const { return facts_.value(id).hidden; }

    const ChannelRegistry* registry_ = nullptr;
    QSet<QString> used_;
    std::vector<InstrumentEntry> instruments_;
    QHash<QString, DependencyState> states_;
    QSet<QString> unavailable_;
    QString kind_ = QStringLiteral("all");
    QString mode_ = QStringLiteral("listed");
    bool tree_mode_ = false;
    QHash<QString, QTreeWidgetItem*> groups_;
    QHash<QString, bool> folds_;
    bool restoring_folds_ = false;
    std::pair<int, Qt::SortOrder> flat_sort_{ADDRESS, Qt::AscendingOrder};
    std::optional<std::pair<int, Qt::SortOrder>> tree_sort_;
};

}  // namespace kelvara::ui
