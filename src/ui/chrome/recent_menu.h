#pragma once
// The "recent files" submenus (Load Recent, Open Recent): numbered entries
// labelled by file name, the full path as tooltip, "Clear Recent" at the end.
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QObject;

namespace kelvara::ui {

// The file name, with "  —  " and the parent folder's name when another
// listed path has the same file name; "&" doubled so it shows literally.
QString recent_label(const QString& path, const QStringList& all);

// Empties `menu` and fills it with one entry per path (newest first): the
// first nine prefixed with "&1".."&9" and two blanks, later ones with four
// blanks; then a separator and "Clear Recent". A menu without paths is
// disabled. Both callbacks run queued in `context` (they usually rebuild the
// menu, which deletes the triggering action).
void fill_recent_menu(QMenu& menu, const QStringList& paths, QObject* context,
                      std::function<void(const QString& path)> open, std::function<void()> clear);

}  // namespace kelvara::ui
