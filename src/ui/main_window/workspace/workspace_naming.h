#pragma once
// Names the workspace file commands derive: the proposed save name and
// path, the suffix rule of Save As, the capture subfolder of a workspace and
// the summary shown after a project of the earlier tool was imported.
#include <QString>

#include <optional>

namespace kelvara {
struct UlveroImport;
}

namespace kelvara::ui {

// The imported name, else the ELF's file stem, else "untitled"; plus ".kvws".
QString suggested_workspace_name(const QString& imported_name, const QString& elf_path);

// `name` in the folder of the workspace file, else of the ELF: the first of
// the two that is set and whose folder exists; else the bare name.
QString suggested_workspace_path(const QString& name, const std::optional<QString>& workspace_path,
                                 const QString& elf_path);

// A chosen save path that ends in neither workspace suffix gets ".kvws".
QString with_workspace_suffix(const QString& chosen);

// The workspace file's name without its suffix; "Untitled" without a file.
QString workspace_subfolder(const std::optional<QString>& workspace_path);

// The texts of the box that reports an imported project.
struct ImportReport {
    QString text;
    QString informative;
    // The conversion's warnings, one per line; empty when there were none.
    QString details;
};
ImportReport ulvero_import_report(const QString& project_path, const UlveroImport& result);

}  // namespace kelvara::ui
