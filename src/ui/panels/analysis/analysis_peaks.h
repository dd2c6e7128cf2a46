#pragma once
// The Peaks module of the Analysis panel: for an instrument that lists the
// peaks of its spectra (the FFT), one foldable group per variable with its
// strongest peaks, a check box that switches a whole variable's peaks on or
// off, the number of peaks every variable lists, where the frequency cursors
// stand and what each variable reads there, and one peak selection shared
// with the instrument. It computes nothing: spectra, peaks, cursors and the
// selection are the instrument's; choices go back through its operations.
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QString>

#include <vector>

#include "processing/analysis/spectral/peaks.h"

class QLabel;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara::ui {

class PeakListing;

class PeaksView : public QStackedWidget {
    Q_OBJECT
public:
    static constexpr int MAX_PEAKS_LIMIT = 100;
    static constexpr int MIN_COLUMN_WIDTH = 72;
    inline static const QString CURSOR_A_COLOR = QStringLiteral("#00a3e0");
    inline static const QString CURSOR_B_COLOR = QStringLiteral("#e5007d");
    enum Column { NAME = 0, FREQUENCY, AMPLITUDE, AT_A, AT_B };

    explicit PeaksView(QWidget* parent = nullptr);

    // Whether the widget lists peak groups.
    static bool supports(QWidget* widget);
    void set_target(QWidget* widget);
    QWidget* target() const { return target_.data(); }
    // Rebuilds the tree from the instrument's current peaks; force_sync
    // changes nothing here.
    void refresh(bool force_sync = false);
    void invalidate() { refresh(); }

    int group_count() const { return static_cast<int>(groups_.size()); }
    QTreeWidget* tree() const { return tree_; }
    QSpinBox* count_box() const { return count_box_; }
    QLineEdit* filter_field() const { return filter_; }
    QLabel* cursor_label(int index) const { return index == 0 ? cursor_a_ : cursor_b_; }
    QLabel* empty_label() const { return empty_; }
    // The group row of a channel id, or null.
    QTreeWidgetItem* group_item(const QString& channel_id) const;

private:
    void on_peaks_changed();
    void on_peak_selected();
    void on_cursors_changed();
    void recolor_cursor_texts();
    PeakListing* listing() const;
    void drop_target();
    void run_pending_refresh();
    void rebuild();
    void apply_filter();
    void restore_selection();
    void update_cursors();
    void on_item_changed(QTreeWidgetItem* item, int column);
    void on_selection_changed();
    void on_fold(QTreeWidgetItem* item, bool collapsed);
    void on_count_changed(int value);

    QPointer<QWidget> target_;
    std::vector<QMetaObject::Connection> links_;
    std::vector<analysis::PeakGroup> groups_;
    QSet<QString> collapsed_;
    bool rebuilding_ = false;
    bool in_edit_ = false;
    bool selecting_ = false;
    bool pending_refresh_ = false;

    QLabel* placeholder_ = nullptr;
    QWidget* page_ = nullptr;
    QSpinBox* count_box_ = nullptr;
    QLabel* cursor_a_ = nullptr;
    QLabel* cursor_b_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace kelvara::ui
