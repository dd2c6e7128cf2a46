#pragma once
// The "Cursors" toolbar: shows the cursor controls of the selected instrument.
// It only borrows them: the controls belong to their instrument, sit in the
// bar's page stack while shown and go back to the instrument (hidden, as its
// child) whenever the target changes, the instrument is forgotten or the bar
// itself is destroyed, so they always live and die with their instrument.
#include <QPointer>
#include <QString>
#include <QToolBar>

#include <optional>

class QStackedWidget;

namespace kelvara::ui {

class CursorToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit CursorToolbar(QWidget* parent = nullptr);
    ~CursorToolbar() override;

    // Points the bar at an instrument (its id and widget); a widget that is
    // not a CursorToolsProvider, or whose cursor_tools() fails or gives
    // nothing, leaves the bar empty. The same target with its page already
    // shown changes nothing.
    void set_target(const QString& instrument_id, QWidget* instrument_widget);
    // Points the bar at nothing.
    void clear_target();
    // Called before an instrument is deleted: when it is the target, its page
    // goes back to it and the bar empties.
    void forget(const QString& instrument_id);
    // Whether a borrowed page is being shown.
    bool has_tools() const { return !page_.isNull(); }
    std::optional<QString> target_id() const { return target_id_; }
    QStackedWidget* stack() const { return stack_; }

private:
    void hand_back();

    QStackedWidget* stack_ = nullptr;
    QWidget* empty_page_ = nullptr;
    std::optional<QString> target_id_;
    QPointer<QWidget> page_;
    QPointer<QWidget> owner_;
};

}  // namespace kelvara::ui
