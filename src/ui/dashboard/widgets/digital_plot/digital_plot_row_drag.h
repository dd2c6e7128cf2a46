#pragma once
// A row the user drags in a Digital Plot's name column to another place:
// pressed, dragging once the pointer has moved the start distance (under a
// closed hand), with the place it would land on.
#include <optional>
#include <string>
#include <utility>

namespace kelvara::ui {

class DigitalRowDrag {
public:
    // A place to land: before or after a row.
    using Place = std::pair<std::string, bool>;
    struct Drop {
        std::string dragged;
        Place place;
    };

    // Member row `id` pressed at widget y.
    void press(const std::string& id, double y);
    bool pressed() const { return row_.has_value(); }
    // The pointer at widget y; true while dragging (the caller then gives
    // the place under it).
    bool move_to(double y);
    void set_place(std::optional<Place> place) { place_ = std::move(place); }
    // Ends the drag: the drop when it was dragging onto a place.
    std::optional<Drop> release();
    // Ends the drag without a drop.
    void end();

    bool active() const { return active_; }
    const std::string& dragged() const { return row_->first; }
    double y() const { return y_; }
    const std::optional<Place>& place() const { return place_; }

private:
    // The pressed row and the y of the press.
    std::optional<std::pair<std::string, double>> row_;
    bool active_ = false;
    bool cursor_ = false;
    std::optional<Place> place_;
    double y_ = 0.0;
};

}  // namespace kelvara::ui
