#pragma once
// A menu whose rows can be a check box and a submenu at once. Qt draws the
// check of a checkable action that owns a submenu but never toggles it on
// release; this menu toggles it on a left click that starts and ends on the
// same row, then closes the whole menu chain.
#include <QMenu>
#include <QPointer>

namespace kelvara::ui {

class CheckableSubmenuMenu : public QMenu {
    Q_OBJECT
public:
    explicit CheckableSubmenuMenu(const QString& title, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QAction> pressed_;
};

}  // namespace kelvara::ui
