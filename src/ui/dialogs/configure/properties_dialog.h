#pragma once
// The small editor of a dashboard's or an instrument's name, description and
// active flag. It edits a copy: the caller reads values() after acceptance
// and applies them itself. There is no validation; an emptied name comes
// back empty and the caller keeps the old one.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace kelvara::ui {

struct PropertiesValues {
    QString name;         // surrounding blanks removed
    QString description;  // surrounding blanks and line breaks removed
    bool active = true;

    bool operator==(const PropertiesValues&) const = default;
};

class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 360;
    static constexpr int DESCRIPTION_HEIGHT = 80;

    // `kind` ("Dashboard" or "Instrument") names the window: "<kind> Properties".
    // When the Active box may not be changed it is disabled and shows
    // `locked_reason`, if any, as its tooltip.
    PropertiesDialog(const QString& kind, const QString& name, const QString& description = {}, bool active = true,
                     QWidget* parent = nullptr, bool active_editable = true, const QString& locked_reason = {});

    PropertiesValues values() const;

    QLineEdit* name_field() const { return name_; }
    QPlainTextEdit* description_field() const { return description_; }
    QCheckBox* active_box() const { return active_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* name_;
    QPlainTextEdit* description_;
    QCheckBox* active_;
};

}  // namespace kelvara::ui
