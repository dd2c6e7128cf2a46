#pragma once
// The places where capture review hands control to the user or to the file
// system, replaceable by tests: the open dialog, the reader factory, and the
// widget a new instrument gets.
#include "core/storage/capture_reader.h"
#include "ui/main_window/capture/capture_folder_seams.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kelvara::ui {

struct CaptureReviewSeams {
    // The multi-file open dialog; an empty list means nothing was chosen.
    // Unset: the platform's dialog.
    std::function<QStringList(QWidget* parent, const QString& title, const QString& start_dir, const QString& filter)>
        ask_capture_files;
    // One reader over the files; unset: storage::open_captures.
    std::function<std::unique_ptr<storage::AbstractReader>(const std::vector<std::filesystem::path>& paths,
                                                           storage::GapMode gap_mode)>
        open_captures;
    // The widget of a new instrument of that kind; null (or unset) keeps the
    // window's own choice.
    std::function<QWidget*(const QString& kind)> instrument_widget;
    // The capture folders' desktop and program hand-offs.
    CaptureFolderSeams folders;
};

}  // namespace kelvara::ui
