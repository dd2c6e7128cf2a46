#pragma once
// ui/dialogs/configure holds the dialogs that shape an instrument or a
// dashboard: Configure View and the kinds' own configure dialogs, statistics
// overlays, Plot Style, Properties and the CSV export's options.
//
// The Configure View dialog: the modal editor of one instrument's members
// (which variables it shows, in what order, under which per-instrument name
// and with which per-instrument style) for the time plot, the XY plot, the
// Digital Plot and the numeric table. It edits a working copy and never
// touches the instrument, its widget or the registry: after OK the caller
// reads the results and applies them.
#include "shared/records/dashboard_records.h"
#include "ui/common/row_drag_table.h"
#include "ui/dashboard/digital_config.h"
#include "ui/dashboard/view.h"

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QTableWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;

namespace kelvara::ui {

class ChannelColorButton;

inline const QStringList LINE_STYLES{"none", "solid", "dash", "dot", "dashdot", "longdash"};
inline const QStringList MARKER_KEYS{"none", "circle", "square", "triangle", "diamond", "plus", "cross"};
inline const QStringList BASE_KEYS{"bin", "oct", "dec", "hex"};
inline const QStringList REPRESENTATION_LABELS{"Boolean", "State", "Numeric"};
inline const QStringList DISPLAY_MODE_LABELS{"None", "Numeric", "Text", "Numeric + Text"};
inline constexpr int MAX_ROW_HEIGHT = 400;
inline constexpr int CELL_MARGIN = 3;
inline constexpr int MIN_NAME_PX = 280;

// The display choices a representation label allows; a label that names no
// representation gets the Boolean choices.
QStringList display_modes_for(const QString& representation_label);

// A square glyph button (32 by 32 pixels) with a tool tip and a click handler.
QPushButton* icon_button(const QString& glyph, const QString& tool_tip, std::function<void()> on_click,
                         QWidget* parent = nullptr);

// The member table: whole rows, reordered by dragging within the table only.
// A drop reports the selected rows and the insertion index through
// rows_moved and moves nothing itself (the rows carry cell widgets, which
// the owner rebuilds).
class ConfigTable : public RowDragTable {
    Q_OBJECT
public:
    explicit ConfigTable(QWidget* parent = nullptr);

    // Writes an open cell editor's text into its cell and closes it.
    void commit_open_editor();
    // The selected rows, ascending.
    QList<int> selected_rows() const;
    // The width the column's contents ask for.
    int content_width(int column) const { return sizeHintForColumn(column); }

signals:
    void rows_moved(const QList<int>& rows, int destination);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class ConfigureViewDialog : public QDialog {
    Q_OBJECT
public:
    // Display label (the registry's name) and qualified name of a channel id.
    using InfoFn = std::function<std::pair<QString, QString>(const QString& channel_id)>;

    // A member's state while the dialog runs: what its row is read into and
    // rebuilt from.
    struct RowState {
        QString id;
        ViewStyle style;
        QString label;
        bool visible = true;
        std::optional<DigitalMemberConfig> digital;
    };

    // The fields of the grouped panel, in the order Apply writes them.
    enum Field { VISIBLE, COLOR, OPACITY, LINE, WIDTH, MARKER, SIZE, REPRESENTATION, DISPLAY, HEIGHT, FIELD_COUNT };

    ConfigureViewDialog(const View& instrument, InfoFn info_fn, QWidget* parent = nullptr,
                        QHash<QString, bool> visible_map = {}, QString x_channel = {}, bool equal_scale = false);
    ~ConfigureViewDialog() override;

    // ---- Results, read after OK --------------------------------------------
    // Ids of the members removed here, in the order they were removed.
    QStringList removed_ids() const { return removed_; }
    // The chosen X member of an XY plot; empty for every other kind.
    QString x_channel() const;
    bool equal_scale() const;
    // Every remaining row in row order, then the XY plot's X member. The
    // label field is left empty: the caller takes it from labels().
    std::vector<std::pair<QString, ViewStyle>> styles() const;
    // Per-instrument names; empty text where the registry's name shows.
    QHash<QString, QString> labels() const;
    // Empty for a table.
    QHash<QString, bool> visibilities() const;
    // Empty for every kind but the Digital Plot.
    QHash<QString, DigitalMemberConfig> digital_configs() const;
    // The membership order, the X member at its place.
    QStringList ordered_ids() const { return order_; }

    // ---- Edits (the buttons and the name menu) ------------------------------
    void move_selected_up();
    void move_selected_down();
    void remove_selected();
    // The name menu at a viewport position of the table: the selected rows,
    // else the row under the position; null without either.
    std::unique_ptr<QMenu> make_name_menu(const QPoint& viewport_pos);
    // Runs the Apply of the grouped panel or the table's bulk row.
    void apply_panel();
    void apply_bulk_base();
    // Commits an open name editor first.
    void accept() override;

    // ---- Controls ------------------------------------------------------------
    ConfigTable* table() const { return table_; }
    QComboBox* x_selector() const { return x_selector_; }
    QCheckBox* equal_scale_box() const { return equal_scale_box_; }
    QLabel* hint_label() const { return hint_; }
    QLabel* list_label() const { return list_label_; }
    QGroupBox* panel() const { return panel_; }
    QCheckBox* field_box(Field field) const { return field_boxes_[field]; }
    QWidget* field_control(Field field) const { return field_controls_[field]; }
    QPushButton* panel_apply_button() const { return panel_apply_; }
    QComboBox* bulk_base_combo() const { return bulk_base_; }
    QPushButton* up_button() const { return up_; }
    QPushButton* down_button() const { return down_; }
    QPushButton* remove_button() const { return remove_; }
    // The column holding that header text, or -1.
    int column(const QString& header) const;
    // The control in a row's cell (its holder's only widget), or null.
    template <typename T>
    T* cell(int row, const QString& header) const {
        const int c = column(header);
        QWidget* holder = c < 0 ? nullptr : table_->cellWidget(row, c);
        return holder ? holder->findChild<T*>() : nullptr;
    }
    // The state a row holds now.
    RowState row_state(int row) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A row's values that have no cell.
    struct Held {
        QString id;
        int width = 1;
        int marker_size = 4;
        int opacity = 100;
        double offset = 0.0;
        double scale = 1.0;
    };

    bool is_table() const;
    bool is_xy() const;
    bool is_digital() const;
    QString base_label(const QString& id) const;
    RowState initial_state(const QString& id, const ViewStyle& stored) const;
    QString seeded_color(const QString& id, const QString& stored) const;

    void build_layout(const QString& title, bool equal_scale);
    void build_x_selector(const QString& x_channel);
    void build_panel();
    QWidget* make_bulk_row();
    void append_row(const RowState& state);
    void rebuild_rows(const std::vector<RowState>& states);
    std::vector<RowState> read_rows() const;
    void rederive_order();
    void select_rows(int first, int count);
    void refill_display(QComboBox* display, const QString& representation);
    void load_panel(int row);
    int row_of(const QWidget* control) const;

    void on_x_changed();
    void on_rows_moved(const QList<int>& rows, int destination);
    void move_block(bool up);
    void on_context_menu(const QPoint& viewport_pos);
    void on_selection_changed();
    void on_panel_edited(Field field);
    void on_row_representation_changed(int row);
    void write_field(int row, Field field);
    void fit_width();

    View instrument_;
    InfoFn info_fn_;
    QHash<QString, bool> visible_map_;
    QHash<QString, QString> base_labels_;
    QHash<QString, QString> qualified_names_;
    QStringList removed_;
    std::optional<RowState> withheld_;
    QStringList order_;
    std::vector<Held> held_;
    bool loading_panel_ = false;
    bool fitted_ = false;

    ConfigTable* table_ = nullptr;
    QComboBox* x_selector_ = nullptr;
    QCheckBox* equal_scale_box_ = nullptr;
    QLabel* list_label_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* remove_ = nullptr;
    QGroupBox* panel_ = nullptr;
    std::array<QCheckBox*, FIELD_COUNT> field_boxes_{};
    std::array<QWidget*, FIELD_COUNT> field_controls_{};
    QPushButton* panel_apply_ = nullptr;
    QComboBox* bulk_base_ = nullptr;
    QStringList headers_;
};

}  // namespace kelvara::ui
