#pragma once
// ui/dialogs/variables holds the variable editors: calculated variables
// (with their stages and expression field), constants, variables by
// address, Change Symbol, value aliases and the dependency inspector.
//
// Creates or edits one calculated variable: its name, its expression in the
// typed form, and the transform stages applied to the expression's result.
// Every variable the expression names becomes an input, in the order of its
// first use. Works on a copy: the caller reads result() after acceptance and
// changes the registry itself. The definition is checked after every change
// (a trial run of the whole chain included); OK is enabled only while it is
// valid.
#include "core/expr/typed_form.h"
#include "shared/records/channel.h"
#include "ui/dialogs/variables/calc_definition.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

class CalcStageRow;
class ExpressionEdit;

struct CalcResult {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<ProcessorConfig> pipeline;
};

class CalcVariableDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 560;

    // `channel` is the calculated variable being edited, or null for a new one.
    CalcVariableDialog(const ChannelRegistry& registry, QWidget* parent, std::shared_ptr<const Channel> channel = nullptr,
                       const QString& seed_expression = {}, const QString& seed_name = {});
    ~CalcVariableDialog() override;

    // Checks again; an invalid definition is shown in a warning and the
    // dialog stays open.
    void accept() override;

    // Set only once the dialog was accepted.
    const std::optional<CalcResult>& result() const { return result_; }

    // ---- for the tests
    QLineEdit* name_edit() const { return name_; }
    ExpressionEdit* expression_edit() const { return expr_; }
    QLabel* legend_line() const { return legend_; }
    QLabel* error_line() const { return error_; }
    QLabel* dependencies_line() const { return deps_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* add_stage_button() const { return add_stage_; }
    const std::vector<CalcStageRow*>& stage_rows() const { return rows_; }
    void add_stage(std::string_view type);
    // The current failure, or empty text.
    QString validation_error() const;

private:
    void refresh();
    void remove_row(CalcStageRow* row);
    void move_row(CalcStageRow* row, int step);
    CalcStageRow* append_row();
    void relayout_rows();
    CalcDefinition definition() const;
    QString dependencies_text(const CalcCheck& check) const;

    const ChannelRegistry& registry_;
    std::shared_ptr<const Channel> channel_;
    pipeline::NameMap names_;
    std::vector<CalcStageRow*> rows_;
    std::optional<CalcResult> result_;
    bool built_ = false;

    QLineEdit* name_ = nullptr;
    ExpressionEdit* expr_ = nullptr;
    QLabel* legend_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* deps_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    QPushButton* add_stage_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace kelvara::ui
