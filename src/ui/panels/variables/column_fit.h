#pragma once
// The one column-width policy of the variable trees: one elastic column takes
// whatever width is left, every other listed column is exactly as wide as its
// content, and the visible columns always add up to the viewport's width, so
// the trees never need a horizontal scroll bar. In a narrow tree the elastic
// column (the names) keeps what its content needs (up to the cap) while the
// fitted columns give up width, from the rightmost on.
#include <QObject>

#include <map>
#include <optional>
#include <set>
#include <vector>

class QTreeWidget;

namespace kelvara::ui {

class ColumnFitter : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_AUTO_COLUMN_PX = 180;
    static constexpr int CELL_PAD = 14;
    static constexpr int SORT_ARROW_PX = 14;

    // Owned by `tree`. `fixed` are the fitted columns (logical indexes), with
    // an optional floor in pixels each in `min_px`.
    ColumnFitter(QTreeWidget* tree, int elastic, std::vector<int> fixed, std::map<int, int> min_px = {});

    // Measures the fitted columns over every row, then fits.
    void refit();
    // Makes the visible columns fill the viewport; `dragged` is a column the
    // user is resizing, which this pass never shrinks.
    void fit(std::optional<int> dragged = std::nullopt);

    int preferred_width(int column) const;
    // What the elastic column keeps before a fitted column shrinks: its
    // widest text, indented as its row, up to the cap.
    int elastic_floor() const { return elastic_floor_; }
    bool resized_by_user(int column) const { return user_sized_.count(column) > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_section_resized(int logical, int old_size, int new_size);
    void resize_section(int logical, int width);

    QTreeWidget* tree_;
    int elastic_;
    std::vector<int> fixed_;
    std::map<int, int> min_px_;
    std::map<int, int> preferred_;
    std::set<int> user_sized_;
    int elastic_floor_ = 0;
    bool guard_ = false;
};

}  // namespace kelvara::ui
