#pragma once
// The ELF Symbols dock: every symbol of the loaded ELF image as a tree
// (structures, unions and arrays as groups, scalars as tickable leaves), with
// a filter, remembered folds, an "R" column marking what the registry already
// holds, symbol drags and an "Add to…" menu. A pure view: it emits intents
// and the main window pushes state back.
#include "shared/json/ordered_map.h"
#include "shared/records/channel.h"
#include "ui/panels/variables/instrument_menu.h"
#include "ui/panels/variables/symbol_tree.h"

#include <QDockWidget>
#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace kelvara::ui {

class ColumnFitter;

using FoldState = OrderedMap<std::string, bool>;

class ChannelBrowserPanel : public QDockWidget {
    Q_OBJECT
public:
    enum Column { NAME = 0, ADDRESS = 1, TYPE = 2, SIZE = 3, REGISTRY = 4 };
    static constexpr int NAME_ROLE = Qt::UserRole;      // a leaf's qualified name
    static constexpr int KEY_ROLE = Qt::UserRole + 1;   // every node's key

    explicit ChannelBrowserPanel(QWidget* parent = nullptr);

    static QString key_of(const QTreeWidgetItem* item) { return item->data(NAME, KEY_ROLE).toString(); }
    static bool is_leaf(const QTreeWidgetItem* item) { return item->data(NAME, NAME_ROLE).isValid(); }
    ~ChannelBrowserPanel() override;

    void set_load_action(QAction* action);
    void set_reload_action(QAction* action);
    void set_elf_file(const QString& path, bool found = true);
    void populate_symbols(const std::vector<ElfSymbol>& symbols);
    void set_imported(const QSet<QString>& names);
    void set_instruments(std::vector<InstrumentEntry> instruments);
    FoldState fold_state() const;
    void set_fold_state(const std::optional<FoldState>& state);
    void focus_filter();

    // ---- for the tests and the main window's diagnostics
    SymbolTree* tree() const { return tree_; }
    QLineEdit* filter_edit() const { return filter_; }
    QCheckBox* case_box() const { return case_box_; }
    QPushButton* add_button() const { return add_button_; }
    QToolButton* collapse_button() const { return collapse_button_; }
    QToolButton* expand_button() const { return expand_button_; }
    QToolButton* load_button() const { return load_button_; }
    QToolButton* reload_button() const { return reload_button_; }
    QLabel* elf_label() const { return elf_label_; }
    ColumnFitter* fitter() const { return fitter_; }
    QTreeWidgetItem* node(const QString& key) const { return nodes_.value(key); }
    bool filter_active() const { return filter_active_; }
    QStringList context_names(const QPoint& viewport_pos) const;
    // The context menu for a viewport point; null when there are no names.
    std::unique_ptr<QMenu> build_context_menu(const QPoint& viewport_pos);
    void set_all_expanded(bool expanded);

signals:
    void add_to_registry(const QStringList& names);
    void add_to_instrument_requested(const QStringList& names, const QString& instrument_id);
    void fold_state_changed();

private:
    void on_item_changed(QTreeWidgetItem* item, int column);
    void on_fold_changed(QTreeWidgetItem* item, bool expanded);
    void on_add_pressed();
    struct FilterHit {
        bool shown = false;
        bool label_match = false;
    };
    void apply_filter();
    FilterHit filter_node(int index, const QString& needle, Qt::CaseSensitivity cs, bool narrowing);
    void build_filter_index();
    void show_filter_result();
    void apply_fold_memory();
    void recompute_status();
    QTreeWidgetItem* node_for_chain(const QString& qualified_name, std::vector<QTreeWidgetItem*>& top_level);

    SymbolTree* tree_ = nullptr;
    ColumnFitter* fitter_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* case_box_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QToolButton* collapse_button_ = nullptr;
    QToolButton* expand_button_ = nullptr;
    QToolButton* load_button_ = nullptr;
    QToolButton* reload_button_ = nullptr;
    QLabel* elf_label_ = nullptr;

    QSet<QString> leaves_;
    QSet<QString> imported_;
    std::vector<InstrumentEntry> instruments_;
    QHash<QString, QTreeWidgetItem*> nodes_;
    QHash<QString, std::int64_t> array_counts_;
    // The tree in pre-order as the filter reads it: labels copied out of the
    // items and the hidden state kept here, so a keystroke touches an item
    // only to change it. Built on the first filter after a populate.
    struct FilterEntry {
        QTreeWidgetItem* item = nullptr;
        QString name;   // a leaf's qualified name; null for groups
        QString label;  // the text of the name column
        int end = 0;    // one past the last node of this subtree
        bool hidden = false;  // as the tree has it
        bool shown = true;    // what the last filter wants
        bool open = false;    // what the last filter wants of a group's fold
    };
    std::vector<FilterEntry> filter_index_;
    bool filter_active_ = false;
    QString last_needle_;
    Qt::CaseSensitivity last_case_ = Qt::CaseInsensitive;
    std::optional<QHash<QString, bool>> snapshot_;
    FoldState folds_;
    bool restoring_folds_ = false;
    bool ticking_ = false;
};

}  // namespace kelvara::ui
