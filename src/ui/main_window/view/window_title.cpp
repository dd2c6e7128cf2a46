/*
 * Composes the title and path texts from plain values. An empty path counts as absent throughout.
 */
#include "ui/main_window/view/window_title.h"

#include <QFileInfo>

namespace kelvara::ui {

QString capture_title_segment(const QStringList& reviewed_paths, const std::optional<QString>& session_capture) {
    QString first;
    if (!reviewed_paths.isEmpty()) {
        first = reviewed_paths.front();
    } else if (session_capture && !session_capture->isEmpty()) {
        first = *session_capture;
    } else {
        return {};
    }
    // Only the first file is named: reviewed /d/a.cap, /d/b.cap and /d/c.cap give " — a.cap +2". A
    // session capture never gets the suffix, since the reviewed list is then empty.
    QString segment = QStringLiteral(" — ") + QFileInfo(first).fileName();
    if (reviewed_paths.size() > 1) segment += QStringLiteral(" +") + QString::number(reviewed_paths.size() - 1);
    return segment;
}

QString compose_window_title(const std::optional<QString>& workspace_path, const QString& capture_segment) {
    const QString name = workspace_path && !workspace_path->isEmpty() ? QFileInfo(*workspace_path).fileName()
                                                                      : QStringLiteral("Untitled");
    // Qt shows "[*]" as an asterisk while the window is marked modified and hides it otherwise;
    // setWindowModified() needs it in the title.
    return name + QStringLiteral("[*]") + capture_segment + QStringLiteral(" — Kelvara");
}

QString workspace_path_text(const std::optional<QString>& workspace_path) {
    return workspace_path && !workspace_path->isEmpty() ? *workspace_path : QStringLiteral("(no workspace)");
}

}  // namespace kelvara::ui
