#pragma once
// The Copyright window: the terms Kelvara itself is distributed under (the
// shipped "LICENSE" file, shown as written) and, behind a button, the notices
// of the software it is built on, one ".txt" file per component in
// licenses/third-party. Neither text is written in the program: a missing
// file shows a placeholder sentence.
#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

class QListWidget;
class QPlainTextEdit;

namespace kelvara::ui {

struct ThirdPartyComponent {
    QString name;
    QString notice;
};

// The distribution terms ("LICENSE", else "LICENSE.txt", else "LICENSE.md"
// under `root`, default the installation root), trimmed; empty when none can
// be read.
QString license_text(const std::optional<std::filesystem::path>& root = std::nullopt);

// The notices catalogue folder: licenses/third-party under the installation root.
std::filesystem::path third_party_dir();
// The ".txt" files of `folder` (any letter case), sorted by name without
// regard to case; each one's name without extension and trimmed text. A
// missing folder gives an empty list; unreadable files are skipped.
std::vector<ThirdPartyComponent> third_party_components(const std::filesystem::path& folder = third_party_dir());

class LicenseDialog : public QDialog {
    Q_OBJECT
public:
    // `terms` replaces the shipped terms file (tests).
    explicit LicenseDialog(QWidget* parent = nullptr, std::optional<QString> terms = std::nullopt);

    QPlainTextEdit* terms_pane() const { return pane_; }
    // The opening width for an available screen width (0: no screen).
    int opening_width(int available_width) const;

private:
    QPlainTextEdit* pane_ = nullptr;
};

class ThirdPartyLicensesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ThirdPartyLicensesDialog(QWidget* parent = nullptr,
                                      std::optional<std::vector<ThirdPartyComponent>> components = std::nullopt);

    QListWidget* component_list() const { return list_; }
    QPlainTextEdit* notice_pane() const { return pane_; }

private:
    std::vector<ThirdPartyComponent> components_;
    QListWidget* list_ = nullptr;
    QPlainTextEdit* pane_ = nullptr;
};

}  // namespace kelvara::ui
