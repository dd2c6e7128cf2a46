#pragma once
// Change Symbol: picks the ELF symbol an existing acquired variable should
// read from instead, after the firmware renamed or moved it. Creates
// nothing; the caller re-binds the variable in place, so it keeps its id,
// instruments, style, alias and every calculated variable that reads it.
#include "shared/records/channel.h"

#include <QDialog>
#include <QHash>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

inline constexpr int MAX_LISTED_SYMBOLS = 300;

// Every non-container symbol of the registry's loaded ELF, by qualified
// name in character-code order; none without a registry.
std::vector<ElfSymbol> candidate_symbols(const ChannelRegistry* registry);
// "0x20000010 · uint32 · 4 bytes" (", bits 3–5" for a bit field).
QString describe_symbol(const ElfSymbol* symbol);

class ReassignVariableDialog : public QDialog {
    Q_OBJECT
public:
    ReassignVariableDialog(const ChannelRegistry* registry, std::shared_ptr<const Channel> channel, QWidget* parent);

    // The current item's qualified name, or empty text.
    QString result() const;

    // ---- for the tests
    QLabel* binding_label() const { return binding_; }
    QLineEdit* filter_edit() const { return filter_; }
    QListWidget* symbol_list() const { return list_; }
    QLabel* detail_line() const { return detail_; }
    QPushButton* ok_button() const { return ok_; }

private:
    void fill();
    void sync_detail();

    std::shared_ptr<const Channel> channel_;
    std::vector<ElfSymbol> candidates_;
    QHash<QString, const ElfSymbol*> by_name_;
    int surplus_ = 0;
    QLabel* binding_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace kelvara::ui
