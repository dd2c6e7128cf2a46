#pragma once
// The histogram's Configure dialog: its variables with name, colour, draw
// style and line width, reordering and removal, a panel that edits one row
// or writes ticked fields to several, and the instrument's span panel,
// borrowed for the dialog's life (its changes apply at once, kept on Cancel).
#include "shared/records/dashboard_records.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvara::ui {

class ChannelColorButton;
class HistogramPlotWidget;

class HistogramConfigDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int COL_NAME = 0;
    static constexpr int COL_COLOR = 1;
    static constexpr int COL_STYLE = 2;
    static constexpr int COL_LINE = 3;

    // (display label, qualified name) of a channel id.
    using ChannelInfo = std::function<std::pair<QString, QString>(const QString&)>;

    HistogramConfigDialog(const Instrument& instrument, HistogramPlotWidget* widget, ChannelInfo info,
                          QWidget* parent = nullptr);
    ~HistogramConfigDialog() override;

    QSet<QString> removed_ids() const { return removed_; }
    QStringList ordered_ids() const;
    std::vector<std::pair<QString, ViewStyle>> styles() const;
    std::vector<std::pair<QString, QString>> histogram_styles() const;

    QTableWidget* table() const { return table_; }
    QPushButton* apply_button() const { return apply_; }
    QCheckBox* color_check() const { return checks_[0]; }
    QCheckBox* style_check() const { return checks_[1]; }
    QCheckBox* width_check() const { return checks_[2]; }
    ChannelColorButton* panel_color() const { return panel_color_; }
    QComboBox* panel_style() const { return panel_style_; }
    QSpinBox* panel_width() const { return panel_width_; }
    void move_selected(int delta);
    void remove_selected();
    void apply_group();

public slots:
    void accept() override;
    void done(int result) override;

private:
    struct Row {
        QString id;
        QString name;
        QString color;
        QString style;
        int width = 1;
    };
    void add_row(const QString& id);
    std::vector<Row> snapshot() const;
    void rebuild(const std::vector<Row>& rows, const QSet<QString>& select);
    QList<int> selected_rows() const;
    void on_selection_changed();
    void on_panel_edited(int field);
    void write_field(int row, int field);
    void on_cell_edited();
    QString row_id(int row) const;

    QPointer<HistogramPlotWidget> widget_;
    ChannelInfo info_;
    QStringList order_;
    QHash<QString, ViewStyle> styles_;
    QHash<QString, QString> base_labels_;
    QHash<QString, QString> draw_styles_;
    QSet<QString> removed_;
    bool group_loading_ = false;
    bool panel_returned_ = false;

    QTableWidget* table_ = nullptr;
    QPushButton* apply_ = nullptr;
    QCheckBox* checks_[3] = {};
    ChannelColorButton* panel_color_ = nullptr;
    QComboBox* panel_style_ = nullptr;
    QSpinBox* panel_width_ = nullptr;
    QWidget* panel_ = nullptr;
};

}  // namespace kelvara::ui
