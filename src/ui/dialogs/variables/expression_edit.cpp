/*
 * Keys reach event() first, which uses Tab and Backtab to accept a prediction while the popup is
 * open and passes the rest on. keyPressEvent() then either steers the popup or lets the base class
 * edit the text, emits textEdited if the text changed, and calls update_prediction(). word_start()
 * is the shared rule: the text from there to the cursor is both the prefix the completer filters
 * by and the range insert_completion() replaces, so the two can't disagree about which word is
 * meant.
 */
#include "ui/dialogs/variables/expression_edit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QTextBlock>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvara::ui {
namespace {

// Dots and brackets belong to a word so that a member or element path is completed as one: in
// "2*adc.buf[1" with the cursor at the end, the word is "adc.buf[1".
bool is_editor_word_char(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('[') ||
           c == QLatin1Char(']');
}

// Sorted by code point (UTF-8 byte order is code point order).
QStringList sorted_words(const QStringList& words) {
    // QString compares UTF-16 units, which would put characters above U+FFFF before those from
    // U+E000 on; comparing UTF-8 bytes avoids that.
    std::vector<std::string> utf8;
    utf8.reserve(static_cast<size_t>(words.size()));
    for (const QString& w : words) utf8.push_back(w.toStdString());
    std::sort(utf8.begin(), utf8.end());
    QStringList out;
    for (const std::string& w : utf8) out << QString::fromStdString(w);
    return out;
}

}  // namespace

ExpressionEdit::ExpressionEdit(const QStringList& words, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("expression_edit"));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // Text lines, then the document margin and the frame, each counted at top and bottom: with a
    // spacing of 16, a margin of 4 and a frame of 1 this is 64 + 8 + 2 = 74 pixels. Longer text
    // scrolls.
    const int height = VISIBLE_LINES * fontMetrics().lineSpacing() +
                       2 * static_cast<int>(document()->documentMargin()) + 2 * frameWidth();
    setFixedHeight(height);

    completer_ = new QCompleter(new QStringListModel(sorted_words(words), this), this);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    // The words are in code point order, "B" before "a", while matching ignores case. Declaring
    // the model sorted would let the completer stop searching early and miss matches.
    completer_->setModelSorting(QCompleter::UnsortedModel);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setFilterMode(Qt::MatchStartsWith);
    // Limits the rows in view, not the matches; further ones are reached by scrolling.
    completer_->setMaxVisibleItems(MAX_PREDICTIONS);
    completer_->setWidget(this);
    // Shown without taking the keyboard: the editor keeps every key. The
    // completer already gives the popup no focus of its own and makes the
    // editor its focus proxy; setting the popup's focus policy here would
    // pass on to the editor and leave it unreachable by click and Tab.
    QAbstractItemView* view = completer_->popup();
    // Replaces the popup window type the completer gives its view, which would grab keyboard and
    // mouse.
    view->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    // Covers a mouse click on a prediction; the keyboard goes through accept_prediction().
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            &ExpressionEdit::insert_completion);
}

void ExpressionEdit::set_text(const QString& text) {
    // Silences the inherited signals too, such as textChanged, until the cursor is in place.
    const QSignalBlocker block(this);
    setPlainText(text);
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
}

int ExpressionEdit::cursor_position() const { return textCursor().position(); }

void ExpressionEdit::set_cursor_position(int position) {
    QTextCursor c = textCursor();
    // QTextCursor refuses a position outside the document, so in a text of 5 characters 9 becomes
    // 5 and -1 becomes 0.
    c.setPosition(std::clamp(position, 0, static_cast<int>(toPlainText().size())));
    setTextCursor(c);
}

int ExpressionEdit::word_start() const {
    const QString text = toPlainText();
    const int cursor = std::min(cursor_position(), static_cast<int>(text.size()));
    QChar open;
    int open_at = -1;
    // Quotes have to be paired from the start of the text, since looking back from the cursor
    // can't tell an opening quote from a closing one. The other kind of quote inside an open one
    // is plain text: 'a"b gives 0, while in 'a' + b the quote is closed again and the word starts
    // at 6.
    for (int i = 0; i < cursor; ++i) {
        const QChar c = text[i];
        if (open.isNull() && (c == QLatin1Char('\'') || c == QLatin1Char('"'))) {
            open = c;
            open_at = i;
        } else if (!open.isNull() && c == open) {
            open = QChar();
        }
    }
    if (!open.isNull()) return open_at;
    int start = cursor;
    while (start > 0 && is_editor_word_char(text[start - 1])) --start;
    // "@" is no word character, so it is taken at most once and just in front: in "x+@adc" the run
    // starts at 3 and the word at 2.
    if (start > 0 && text[start - 1] == QLatin1Char('@')) --start;
    return start;
}

QString ExpressionEdit::current_word() const {
    const int start = word_start();
    return toPlainText().mid(start, cursor_position() - start);
}

QAbstractItemView* ExpressionEdit::popup() const { return completer_->popup(); }

bool ExpressionEdit::popup_visible() const { return completer_->popup()->isVisible(); }

QString ExpressionEdit::highlighted() const {
    const QModelIndex index = popup()->currentIndex();
    return index.isValid() ? index.data().toString() : QString();
}

void ExpressionEdit::hide_popup() { completer_->popup()->hide(); }

void ExpressionEdit::update_prediction() {
    const QString prefix = current_word();
    if (prefix.isEmpty()) {
        hide_popup();
        return;
    }
    // An unchanged prefix, as after pressing Shift alone, must keep the row the user moved to; a
    // new prefix starts again at the first match.
    const bool changed = prefix != completer_->completionPrefix();
    if (changed) completer_->setCompletionPrefix(prefix);
    if (completer_->completionCount() == 0) {
        hide_popup();
        return;
    }
    QAbstractItemView* view = popup();
    QRect rect = cursorRect();
    // Room for the scroll bar, so that it doesn't cover the ends of the names.
    rect.setWidth(view->sizeHintForColumn(0) + view->verticalScrollBar()->sizeHint().width());
    // Read before complete() and set again after it, so the highlight doesn't depend on what
    // showing the popup does to it.
    const QModelIndex current = view->currentIndex();
    completer_->complete(rect);
    if (changed || !current.isValid()) {
        view->setCurrentIndex(completer_->completionModel()->index(0, 0));
    } else {
        view->setCurrentIndex(current);
    }
}

void ExpressionEdit::move_highlight(int step, bool wrap) {
    QAbstractItemModel* model = completer_->completionModel();
    const int count = model->rowCount();
    if (count == 0) return;
    const QModelIndex current = popup()->currentIndex();
    int row = 0;
    if (wrap) {
        // Adding count keeps the remainder from going negative: with 5 rows, up from row 0 gives
        // (0 - 1 + 5) % 5 = 4 and down from row 4 gives 0. Page steps stop at the ends instead.
        row = !current.isValid() ? (step > 0 ? 0 : count - 1) : (current.row() + step + count) % count;
    } else {
        row = std::clamp((current.isValid() ? current.row() : 0) + step, 0, count - 1);
    }
    popup()->setCurrentIndex(model->index(row, 0));
}

void ExpressionEdit::accept_prediction() {
    QModelIndex index = popup()->currentIndex();
    if (!index.isValid()) index = completer_->completionModel()->index(0, 0);
    if (index.isValid()) insert_completion(index.data().toString());
    hide_popup();
}

// Replaces the text from word_start() to the cursor and leaves what stands to the right: "2*ad"
// becomes "2*adc.raw". It emits textEdited itself because its callers don't reach the comparison
// in keyPressEvent().
void ExpressionEdit::insert_completion(const QString& word) {
    const int start = word_start();
    QTextCursor c = textCursor();
    c.setPosition(start);
    c.setPosition(cursor_position(), QTextCursor::KeepAnchor);
    c.insertText(word);
    setTextCursor(c);
    hide_popup();
    emit textEdited(toPlainText());
}

bool ExpressionEdit::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && popup_visible()) {
        // Tab has to be caught here: QWidget::event() would use it to move the focus before
        // keyPressEvent() saw it.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            accept_prediction();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void ExpressionEdit::keyPressEvent(QKeyEvent* event) {
    if (popup_visible()) {
        switch (event->key()) {
            case Qt::Key_Down: move_highlight(1, true); return;
            case Qt::Key_Up: move_highlight(-1, true); return;
            case Qt::Key_PageDown: move_highlight(MAX_PREDICTIONS, false); return;
            case Qt::Key_PageUp: move_highlight(-MAX_PREDICTIONS, false); return;
            case Qt::Key_Return:
            case Qt::Key_Enter: accept_prediction(); return;
            case Qt::Key_Escape:
                hide_popup();
                // Accepted so that a surrounding dialog doesn't take the same Escape as a cancel.
                event->accept();
                return;
            default: break;
        }
    }
    // Comparing the whole text covers typing, deleting, pasting and undo alike, and keeps mere
    // cursor moves from emitting. Those still refresh the prediction.
    const QString before = toPlainText();
    QPlainTextEdit::keyPressEvent(event);
    const QString after = toPlainText();
    if (after != before) emit textEdited(after);
    update_prediction();
}

}  // namespace kelvara::ui
