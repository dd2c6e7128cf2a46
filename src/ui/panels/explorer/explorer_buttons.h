#pragma once
// The picture buttons of the Workspace Explorer's rows: the active-state dot
// at the right of every dashboard and instrument row and the X-axis link at
// the left of time and digital plot rows. A left press reports the button's
// shown state and is swallowed, so the tree never sees the click; the
// release and a double-click are swallowed too, so a double-click toggles once.
#include <QLabel>
#include <QPixmap>

namespace kelvara::ui {

class ExplorerButton : public QLabel {
    Q_OBJECT
public:
    enum class Role { State, Link };

    ExplorerButton(Role role, QString node_type, QString id, QWidget* parent = nullptr);

    Role role() const { return role_; }
    const QString& node_type() const { return node_type_; }
    const QString& id() const { return id_; }
    // Active (state) or linked (link).
    bool shown_state() const { return shown_; }
    // New shown state, picture and tooltip, in place.
    void show_state(bool on, const QPixmap& picture);

signals:
    void pressed(const QString& node_type, const QString& id, bool shown);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Role role_;
    QString node_type_;
    QString id_;
    bool shown_ = false;
};

}  // namespace kelvara::ui
