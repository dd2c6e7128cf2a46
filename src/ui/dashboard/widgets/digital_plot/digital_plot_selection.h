#pragma once
// Which member rows of a Digital Plot are selected, and the row a
// Shift-click spans from. A press anywhere outside the plot ends the
// selection.
#include <Qt>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace kelvara::ui {

class OutsidePressGuard;

class DigitalRowSelection {
public:
    // `plot` is the widget whose rows these are; `on_change` runs after
    // every change.
    DigitalRowSelection(QWidget* plot, std::function<void()> on_change);

    const std::set<std::string>& ids() const { return ids_; }
    bool contains(const std::string& id) const { return ids_.contains(id); }
    bool empty() const { return ids_.empty(); }

    // A click on member row `id`: it alone, Ctrl toggles it, Shift spans
    // from the anchor over the rows `shown` (top to bottom) and Ctrl+Shift
    // adds the span. A click on a selected row keeps the selection.
    void click(const std::string& id, Qt::KeyboardModifiers modifiers, const std::vector<std::string>& shown);
    void select_only(const std::string& id);
    // Nothing selected; the anchor stays.
    void clear();
    // A member left: out of the selection and no longer the anchor.
    void forget(const std::string& id);
    // Nothing selected and no anchor.
    void reset();

private:
    void set(std::set<std::string> ids);

    std::set<std::string> ids_;
    std::optional<std::string> anchor_;
    OutsidePressGuard* guard_;
    std::function<void()> on_change_;
};

}  // namespace kelvara::ui
