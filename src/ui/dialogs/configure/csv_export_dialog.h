#pragma once
// The modal dialog of a CSV export: which variables, which span of time and
// how the file is laid out. It decides nothing about the data: the caller
// hands it the choices and reads one CSVExportOptions back after acceptance.
#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace kelvara::ui {

inline const QString RANGE_FULL = QStringLiteral("full");
inline const QString RANGE_VISIBLE = QStringLiteral("visible");
inline const QString RANGE_CURSORS = QStringLiteral("cursors");
inline const QString RANGE_CUSTOM = QStringLiteral("custom");

// One row of the variable list.
struct VariableChoice {
    QString id;
    QString label;
    QString qualified_name;
    QString kind = QStringLiteral("acquired");
    QString detail;
    bool available = true;
    QString unavailable_reason;
};

// One span the caller offers; absent bounds mean "everything" for the full
// range and "not available now" for the others.
struct RangeChoice {
    QString key;
    QString label;
    std::optional<std::pair<double, double>> bounds;
    QString tip;
};

// What the user chose.
struct CSVExportOptions {
    QStringList channel_ids;
    std::optional<double> t_start;
    std::optional<double> t_end;
    QString range_key = RANGE_FULL;
    QString range_label;
    QString delimiter = QStringLiteral(",");
    bool include_metadata = true;
    bool include_wall_clock = true;
};

class CSVExportDialog : public QDialog {
    Q_OBJECT
public:
    CSVExportDialog(QWidget* parent, std::vector<VariableChoice> variables = {}, QSet<QString> preselected = {},
                    std::vector<RangeChoice> ranges = {}, const QString& subject = {}, bool has_wall_clock = true);

    // Ticked rows in list order, hidden ones included.
    QStringList selected_ids() const;
    // The record built at acceptance; all defaults before (or after Cancel).
    const CSVExportOptions& result_options() const { return result_; }

    // The parts tests drive.
    QTreeWidget* list() const { return list_; }
    QLineEdit* filter_field() const { return filter_; }
    const std::vector<QRadioButton*>& range_buttons() const { return range_buttons_; }
    QRadioButton* custom_button() const { return custom_button_; }
    QLineEdit* custom_start() const { return custom_start_; }
    QLineEdit* custom_end() const { return custom_end_; }
    QCheckBox* metadata_box() const { return metadata_box_; }
    QCheckBox* wall_clock_box() const { return wall_clock_box_; }
    QComboBox* delimiter_box() const { return delimiter_box_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* select_all_button() const { return select_all_; }
    QPushButton* select_none_button() const { return select_none_; }

    // The text of an offered range's radio button.
    static QString range_text(const RangeChoice& range);

public slots:
    void accept() override;

private:
    struct CustomRange {
        bool valid = false;
        std::optional<double> start, end;
    };
    void fill_list(const QSet<QString>& preselected);
    void apply_filter(const QString& text);
    void tick_shown(bool ticked);
    void on_range_toggled();
    CustomRange custom_range() const;
    // Index of the chosen offered range; -1 for Custom, -2 for none.
    int chosen_index() const;
    void update_summary();

    std::vector<VariableChoice> variables_;
    std::vector<RangeChoice> ranges_;
    bool has_wall_clock_;
    bool filling_ = false;
    CSVExportOptions result_;

    QTreeWidget* list_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QPushButton* select_all_ = nullptr;
    QPushButton* select_none_ = nullptr;
    QButtonGroup* range_group_ = nullptr;
    std::vector<QRadioButton*> range_buttons_;
    QRadioButton* custom_button_ = nullptr;
    QLineEdit* custom_start_ = nullptr;
    QLineEdit* custom_end_ = nullptr;
    QCheckBox* metadata_box_ = nullptr;
    QCheckBox* wall_clock_box_ = nullptr;
    QComboBox* delimiter_box_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* ok_button_ = nullptr;
};

}  // namespace kelvara::ui
