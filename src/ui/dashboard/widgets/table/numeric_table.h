#pragma once
// The numeric table instrument: one row per member with its name and latest
// value, each row in a number base of its own. The user edits values (a write
// request to the target), renames members, reorders rows by dragging or from
// the row menu, removes members, switches full and shortened names, drops
// variables on it and exports it as a PNG. It never changes the model: every
// such action is a request signal the main window answers. The member list
// is kept in row order: a drag of rows reorders it after the table, and a
// reorder of the list moves the rows.
#include "shared/json/json_value.h"
#include "shared/records/dashboard_records.h"
#include "shared/records/plot_style.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QTableWidgetItem;

namespace kelvara::ui {

class OutsidePressGuard;
class ReorderTable;

inline const QString NO_VALUE = QStringLiteral("\u2014");
inline constexpr int MAX_EXPORT_HEIGHT_PX = 20000;

class NumericTableWidget : public InstrumentBase,
                           public MemberQueries,
                           public RowOrder,
                           public UnavailableMarking,
                           public NumberFormatRefresh,
                           public ValueRefresh,
                           public ImageExport {
    Q_OBJECT
public:
    explicit NumericTableWidget(QWidget* parent = nullptr);
    ~NumericTableWidget() override;

    // ---- the instrument contract
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    // The rows and their last values stay.
    void exit_review() override {}
    void clear_all();

    // Row order; the style is the one handed in (only its base is used).
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    QStringList ordered_ids() const override;
    void set_channels_unavailable(const QStringList& channel_ids) override;
    void refresh_number_format() override;
    void refresh_value(const QString& channel_id) override;
    // Name and value column widths; saved widths are ignored and the columns
    // refit to their content.
    std::vector<std::int64_t> column_widths() const;
    void set_column_widths(const std::vector<std::int64_t>& widths);

    const LegendSettings& legend_settings() const { return legend_; }
    // Emit nothing.
    void set_legend_settings(const LegendSettings& settings);
    void load_legend_settings(const JsonValue& data);

    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;

    // Asks for a file and saves a picture of every row as PNG.
    void save_image() override;
    void set_file_chooser(SaveFileChooser chooser) override { choose_file_ = std::move(chooser); }

    // Move up (-1) or down (+1) of the selected rows, gathered into one block.
    void move_selected(int direction);
    // The row menu for a right click at this viewport position; null when
    // there is no row there and none is selected.
    std::unique_ptr<QMenu> make_row_menu(const QPoint& viewport_pos);

    ReorderTable* table() const { return table_; }
    // Whether a column fit waits for the next event-loop turn.
    bool fit_pending() const { return fit_pending_; }

Q_SIGNALS:
    void legend_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Moves the rows into the member list's new order.
    void members_reordered(const QStringList& asked, bool moved) override;

private:
    struct Member {
        QString id;
        QString label;
        ViewStyle style;
        std::optional<double> last_value;
        // The name as the member's row shows it (see write_names).
        QString shown_name;
    };

    // The member's row, or -1.
    int row_of(const QString& channel_id) const;
    // The ids the name cells carry, top row first.
    QStringList row_ids() const;
    // Names every row in the legend's name mode, all computed together so
    // that names reading the same tell their members apart.
    void write_names();
    void draw_availability(const QString& channel_id);
    void draw_all_availability();
    void render(const QString& channel_id);
    void on_item_changed(QTableWidgetItem* item);
    void on_selection_changed();
    void show_row_menu(const QPoint& viewport_pos);
    std::vector<int> selected_rows() const;
    void request_fit();
    void fit_columns();

    ReorderTable* table_;
    OutsidePressGuard* guard_;
    MemberList<Member> members_;
    QSet<QString> unavailable_;
    LegendSettings legend_;
    SaveFileChooser choose_file_;
    bool applying_ = false;
    bool fit_pending_ = false;
};

}  // namespace kelvara::ui
