/*
 * Turns workspace, firmware and project paths into the file names, folders and report texts the
 * workspace commands show. A save proposal takes two steps: suggested_workspace_name picks a stem
 * and adds the suffix, then suggested_workspace_path puts that name into the first usable folder.
 * Nothing is kept between calls, and no file is opened or written here.
 */
#include "ui/main_window/workspace/workspace_naming.h"

#include "core/workspace/ulvero_import.h"
#include "core/workspace/workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace kelvara::ui {

namespace {

QString suffix_text() {
    return QString::fromLatin1(WORKSPACE_SUFFIX.data(), static_cast<qsizetype>(WORKSPACE_SUFFIX.size()));
}

// The folder of a set path when that folder exists.
std::optional<QString> existing_folder(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    // dir() is the folder holding the path, so the file itself may be missing; only a vanished
    // folder rules the path out.
    if (!info.dir().exists()) return std::nullopt;
    return info.absolutePath();
}

}  // namespace

QString suggested_workspace_name(const QString& imported_name, const QString& elf_path) {
    QString stem = imported_name;
    // Only the last extension is cut: "motor.v2.elf" gives the stem "motor.v2".
    if (stem.isEmpty() && !elf_path.isEmpty()) stem = QFileInfo(elf_path).completeBaseName();
    if (stem.isEmpty()) stem = QStringLiteral("untitled");
    return stem + suffix_text();
}

QString suggested_workspace_path(const QString& name, const std::optional<QString>& workspace_path,
                                 const QString& elf_path) {
    std::optional<QString> folder = existing_folder(workspace_path.value_or(QString()));
    // The ELF's folder is consulted only when the workspace gave none, so a saved workspace keeps
    // proposing its own folder.
    if (!folder) folder = existing_folder(elf_path);
    return folder ? QDir(*folder).filePath(name) : name;
}

QString with_workspace_suffix(const QString& chosen) {
    // The suffix is appended, not swapped in: "run.txt" becomes "run.txt.kvws".
    return has_workspace_suffix(chosen.toStdString()) ? chosen : chosen + suffix_text();
}

QString workspace_subfolder(const std::optional<QString>& workspace_path) {
    if (!workspace_path || workspace_path->isEmpty()) return QStringLiteral("Untitled");
    return QFileInfo(*workspace_path).completeBaseName();
}

ImportReport ulvero_import_report(const QString& project_path, const UlveroImport& result) {
    ImportReport report;
    report.text = QStringLiteral("Imported ") + QFileInfo(project_path).fileName();
    QStringList lines{QStringLiteral("%1 variable(s)").arg(result.variables),
                      QStringLiteral("%1 calculated variable(s)").arg(result.calculated),
                      QStringLiteral("%1 instrument(s)").arg(result.instruments)};
    // The line is left out at zero, so an import without skips shows three counts.
    if (result.skipped > 0) lines.push_back(QStringLiteral("%1 entr(y/ies) skipped").arg(result.skipped));
    report.informative = lines.join(QLatin1Char('\n')) +
                         QStringLiteral("\n\nSave the workspace to keep it in Kelvara's format.");
    QStringList warnings;
    for (const std::string& warning : result.warnings) warnings.push_back(QString::fromStdString(warning));
    report.details = warnings.join(QLatin1Char('\n'));
    return report;
}

}  // namespace kelvara::ui
