/*
 * Fills a menu with recent paths, each entry carrying a label that tells same-named files apart,
 * and ends it with a clear command.
 */
#include "ui/chrome/recent_menu.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace kelvara::ui {

namespace {
QString file_name_of(const QString& path) { return QFileInfo(path).fileName(); }
}  // namespace

QString recent_label(const QString& path, const QStringList& all) {
    const QString name = file_name_of(path);
    QString label = name;
    for (const QString& other : all) {
        // Comparing whole paths first keeps a path from clashing with itself. For "/a/run.dat" and
        // "/b/run.dat" the first label becomes "run.dat  —  a".
        if (other != path && file_name_of(other) == name) {
            const QString folder = QFileInfo(path).dir().dirName();
            // A bare relative name has the folder "." and a file in the root has an empty one;
            // neither helps, so the name stands alone.
            if (!folder.isEmpty() && folder != QLatin1String(".")) label += QStringLiteral("  —  ") + folder;
            break;
        }
    }
    // Escaping comes last so that it covers the folder name too; the mnemonic prefix is added by
    // the caller afterwards and stays active.
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void fill_recent_menu(QMenu& menu, const QStringList& paths, QObject* context,
                      std::function<void(const QString& path)> open, std::function<void()> clear) {
    menu.clear();
    menu.setEnabled(!paths.isEmpty());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString prefix = i < 9 ? QStringLiteral("&%1  ").arg(i + 1) : QStringLiteral("    ");
        QAction* action = menu.addAction(prefix + recent_label(paths[i], paths));
        action->setToolTip(paths[i]);
        action->setStatusTip(paths[i]);
        const QString path = paths[i];
        QObject::connect(action, &QAction::triggered, context, [open, path] { open(path); }, Qt::QueuedConnection);
    }
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Clear Recent")), &QAction::triggered, context,
                     [clear] { clear(); }, Qt::QueuedConnection);
}

}  // namespace kelvara::ui
