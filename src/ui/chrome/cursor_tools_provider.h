#pragma once
// The optional operation of an instrument widget that has measurement
// cursors: it hands out its cursor-controls widget, built once at the
// instrument's construction as a hidden child of the instrument widget. A
// borrower may move that widget into its own layout while showing it and
// must give it back (parented to the instrument widget, hidden) before the
// instrument dies. Found on an instrument widget with dynamic_cast.
class QWidget;

namespace kelvara::ui {

class CursorToolsProvider {
public:
    virtual ~CursorToolsProvider() = default;
    // The cursor controls, or null when there are none right now. May throw.
    virtual QWidget* cursor_tools() = 0;
};

}  // namespace kelvara::ui
