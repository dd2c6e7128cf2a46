#pragma once
// The multi-line field a calculated variable's expression is typed in. It
// predicts the reference under the cursor from a fixed list of words (bare,
// reserved, "@" and quoted names) and completes only that word. The
// prediction popup never takes the keyboard: the editor moves its
// highlight and accepts from it itself.
#include <QPlainTextEdit>
#include <QStringList>

class QCompleter;
class QAbstractItemView;

namespace kelvara::ui {

class ExpressionEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int MAX_PREDICTIONS = 4;
    static constexpr int VISIBLE_LINES = 4;

    explicit ExpressionEdit(const QStringList& words, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Emits nothing.
    void set_text(const QString& text);
    int cursor_position() const;
    void set_cursor_position(int position);

    // The start of the word that ends at the cursor: inside an open quote,
    // the quote itself; else the run of word characters with a leading "@".
    int word_start() const;
    QString current_word() const;

    // ---- for the tests
    QCompleter* completer() const { return completer_; }
    QAbstractItemView* popup() const;
    bool popup_visible() const;
    // The highlighted prediction, empty when none.
    QString highlighted() const;

signals:
    // The full text after a change the user made (never after set_text).
    void textEdited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void update_prediction();
    void accept_prediction();
    void insert_completion(const QString& word);
    void move_highlight(int step, bool wrap);
    void hide_popup();

    QCompleter* completer_ = nullptr;
};

}  // namespace kelvara::ui
