#pragma once
// What hangs on a registry variable: a read-only inspector of what uses it,
// what it uses and whether it is required now, and the warning before
// deleting variables that calculated variables or instruments still use,
// which answers one of three outcomes. Both only show texts the caller made.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QLabel;
class QPushButton;

namespace kelvara::ui {

// Rich text: the title in bold, then each item on its own indented line, or
// one indented line with `empty` in italics when there is none.
QString bullet_block(const QString& title, const QStringList& items, const QString& empty = QStringLiteral("(none)"));

struct DependencyFacts {
    QString variable_name;
    QStringList calc_users;
    QStringList views_using;
    std::optional<QStringList> inputs;                    // calculated variables only
    std::optional<std::pair<QString, QString>> status;  // ("ok" or "error", reason)
    std::optional<QStringList> required_by;
    std::optional<bool> required;
};

class DependenciesDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 360;
    DependenciesDialog(const DependencyFacts& facts, QWidget* parent);

    // ---- for the tests
    QString body_text() const;
    QString requirement_text() const;
    QString status_text() const;

private:
    QLabel* requirement_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* body_ = nullptr;
};

class DeleteVariableDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 400;
    static inline const QString CANCEL = QStringLiteral("cancel");
    static inline const QString KEEP_DEPENDENTS = QStringLiteral("keep");
    static inline const QString DELETE_DEPENDENTS = QStringLiteral("with");

    DeleteVariableDialog(const QStringList& names, const QStringList& calc_users, const QStringList& views_using,
                         QWidget* parent);

    QString result_choice() const { return choice_; }

    // ---- for the tests: the buttons by text, in order; a click as the user's.
    QStringList button_texts() const;
    void choose(const QString& button_text);
    QString header_text() const;
    QString body_text() const;

private:
    QList<QPushButton*> buttons_;
    QLabel* header_ = nullptr;
    QLabel* body_ = nullptr;
    QString choice_ = CANCEL;
};

}  // namespace kelvara::ui
