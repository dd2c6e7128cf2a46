#pragma once
// The frame the diagnostic report windows share: a resizable themed window
// whose body scrolls vertically and holds headed sections of label and value
// rows, explanatory notes and small tables, above Close and Copy to
// Clipboard. Each window is built once from a finished record; Copy places
// that record's own text, never one composed here.
#include <QDialog>
#include <QMargins>
#include <QSize>
#include <QString>

#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvara::ui {

class ReportWindow : public QDialog {
    Q_OBJECT
public:
    // The sizes of one report window.
    struct Frame {
        QString title;
        int width_floor = 0;
        int height = 0;
        QSize minimum;
        double screen_fraction = 0.85;
    };

    // The text Copy to Clipboard places.
    virtual QString report_text() const = 0;

    QPushButton* copy_button() const { return copy_; }
    QScrollArea* scroll_area() const { return scroll_; }
    // The layout every section, table and note is appended to.
    QVBoxLayout* body_layout() const { return body_; }
    const Frame& frame() const { return frame_; }

    // The Copy to Clipboard action.
    void copy();
    // `wanted` capped to the screen fraction of the available height
    // (vertical) or width of the screen at the window's position.
    int on_screen(int wanted, bool vertical) const;

    // The wrap rule: word wrap, a width that never widens the window, and
    // the height a wrapped value needs at the width it gets.
    static void wrap(QLabel* label);
    // A label in the fixed-pitch font, selectable by mouse.
    static QLabel* mono(const QString& text);

protected:
    // Builds the chrome, the outer layout and the scrolling body; the window
    // then appends its sections and calls finish().
    ReportWindow(Frame frame, QWidget* parent);

    QVBoxLayout* outer_layout() const { return outer_; }

    // A headed section; returns the grid its rows go into.
    QGridLayout* section(const QString& title);
    // One label and value row; returns the value label.
    QLabel* row(QGridLayout* grid, const QString& label, const QString& value, const QString& tip = {},
                bool fixed_pitch = false, bool wrapped = false);
    // An italic note spanning the body.
    QLabel* note(const QString& text);
    // A table grid appended to the body; `stretch_column` takes the extra width.
    QGridLayout* table(const QMargins& margins, int stretch_column);
    // Appends a byte count to a table: right-aligned, vertically centred.
    static QLabel* table_bytes(QGridLayout* grid, int row, int column, const QString& text);

    // Ends the body, adds the buttons and sets the minimum and opening sizes.
    void finish();

    // The line logged when the report is copied.
    virtual QString copied_log_line() const = 0;

private:
    Frame frame_;
    QVBoxLayout* outer_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QPushButton* copy_ = nullptr;
    std::vector<QGridLayout*> sections_;
};

// Sets a label's text colour to a role of the current scheme through its palette.
void set_role_color(QLabel* label, const char* role);

}  // namespace kelvara::ui
