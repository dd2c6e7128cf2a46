#pragma once
// The application's progress dialog: the toolkit's own (label, bar, Cancel,
// minimum duration, auto-close and auto-reset, its canceled signal)
// wearing the application's frame, so its title bar follows the colour
// scheme instead of the window manager's.
#include <QProgressDialog>

namespace kelvara::ui {

class ThemedProgressDialog : public QProgressDialog {
public:
    explicit ThemedProgressDialog(QWidget* parent = nullptr);
    ThemedProgressDialog(const QString& label_text, const QString& cancel_text, int minimum, int maximum,
                         QWidget* parent = nullptr);

    // The toolkit's size for the label, bar and button, plus the frame.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void wear_frame();
    // The toolkit places its label, bar and button itself over the whole
    // dialog, the label from the very top; this moves the label's top below
    // the title bar (its bottom, the bar and the button stay where they are).
    void clear_title_bar();
};

}  // namespace kelvara::ui
