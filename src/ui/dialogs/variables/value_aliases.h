#pragma once
// Edits one variable's value aliases: the user's names for integer values,
// shown merged with the names the debug information gives an enumeration's
// values (which are read-only here; the user's name for the same value
// overrides them). Edits a copy; result() is the user map alone.
#include "shared/records/channel.h"

#include <QDialog>

#include <map>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kelvara::ui {

class ValueAliasDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { VALUE = 0, ALIAS = 1, SOURCE = 2 };

    ValueAliasDialog(std::shared_ptr<const Channel> channel, QWidget* parent);

    // The user's aliases (value to name) in ascending value order.
    ValueAliases result() const;

    // ---- for the tests
    QTableWidget* table() const { return table_; }
    QLineEdit* value_edit() const { return value_; }
    QLineEdit* alias_edit() const { return alias_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QLabel* error_line() const { return error_; }
    // Selects the row of that value (none when absent).
    void select_value(std::int64_t value);

private:
    void rebuild();
    void on_selection();
    void on_add();
    void on_remove();
    void clear_form();

    std::map<std::int64_t, std::string> dwarf_;
    std::map<std::int64_t, std::string> user_;
    std::optional<std::int64_t> edited_;
    QTableWidget* table_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* alias_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace kelvara::ui
