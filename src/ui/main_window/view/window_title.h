#pragma once
// The main window's title: the workspace name with the toolkit's modified
// placeholder, the capture on screen, then the product name.
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara::ui {

// " — " + the capture's file name (+ " +N" when a review stitches N more
// files); empty when no capture is on screen. Reviewed files win over the
// capture this session recorded.
QString capture_title_segment(const QStringList& reviewed_paths, const std::optional<QString>& session_capture);

// "{workspace file name or Untitled}[*]{capture segment} — Kelvara".
QString compose_window_title(const std::optional<QString>& workspace_path, const QString& capture_segment);

// The status bar's path text: the full workspace path or "(no workspace)".
QString workspace_path_text(const std::optional<QString>& workspace_path);

}  // namespace kelvara::ui
