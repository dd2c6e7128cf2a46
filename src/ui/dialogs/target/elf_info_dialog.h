#pragma once
// The facts of the loaded firmware image in topic groups: identity, target
// and toolchain, memory layout, debug information, and what the symbol map
// and the workspace made of it.
#include "core/elf/info.h"
#include "ui/dialogs/common/report_window.h"

#include <optional>

namespace kelvara::ui {

class ElfInfoDialog : public ReportWindow {
    Q_OBJECT
public:
    // `stale`: the file changed on disk since it was loaded.
    ElfInfoDialog(elf::ElfInfo info, std::optional<elf::SymbolSummary> summary, bool stale = false,
                  QWidget* parent = nullptr);

    QString report_text() const override;

protected:
    QString copied_log_line() const override;

private:
    void build_file();
    void build_target();
    void build_memory();
    void build_debug();
    // False when the section was not shown.
    bool build_variables();
    void build_workspace();

    elf::ElfInfo info_;
    std::optional<elf::SymbolSummary> summary_;
    bool stale_ = false;
};

// A count with a comma between groups of three digits: 12,345.
QString grouped_count(std::int64_t value);

}  // namespace kelvara::ui
