/*
 * Shows shortcut entries in a window and narrows them as the user types. The constructor moves the
 * entries into `entries_`, makes one widget per category and one per entry, and keeps pointers to
 * them in `sections_`. Each edit of the search field runs `apply_filter`, which toggles
 * visibility; the query methods then read the result back from the widgets, so no separate list of
 * matches is kept. Rows point into `entries_`, so that vector must not be resized or replaced once
 * the constructor has filled the sections.
 */
#include "ui/dialogs/help/shortcuts.h"

#include "ui/chrome/window_chrome.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

// Turns "  Ctrl   S " into "ctrl s". `row_matches` lowers the case of the label and description
// but not of the query, so the query must come through here first.
QString collapse(const QString& text) {
    return text.toLower().simplified();
}

QWidget* make_row(const ShortcutEntry& entry) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    layout->addWidget(new CommandLabel(entry.label), 1);
    layout->addWidget(new KeyCaps(entry.keys), 0, Qt::AlignRight);
    if (!entry.description.isEmpty()) row->setToolTip(entry.description);
    return row;
}

}  // namespace

ShortcutsDialog::ShortcutsDialog(std::vector<ShortcutEntry> entries, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setObjectName(QStringLiteral("shortcuts_dialog"));
    QWidget* content = install_dialog_chrome(this, windowTitle(), true);
    setMinimumSize(420, 300);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(8);

    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search shortcuts\u2026"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    auto* body = new ScrollBody;
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 8, 0);
    body_layout->setSpacing(10);
    for (const ShortcutEntry& entry : entries_) {
        // Looks through all sections made so far, so entries of one category need not be adjacent
        // in the input.
        auto it = std::find_if(sections_.begin(), sections_.end(),
                               [&](const Section& s) { return s.category == entry.category; });
        if (it == sections_.end()) {
            auto* section = new QWidget;
            auto* section_layout = new QVBoxLayout(section);
            section_layout->setContentsMargins(0, 0, 0, 8);
            section_layout->setSpacing(2);
            section_heading(entry.category, section_layout);
            body_layout->addWidget(section);
            sections_.push_back({entry.category, section, {}});
            // `push_back` may have moved the vector's storage, which makes the old `it` unusable.
            it = sections_.end() - 1;
        }
        QWidget* row = make_row(entry);
        it->widget->layout()->addWidget(row);
        it->rows.push_back({&entry, row});
    }
    body_layout->addStretch(1);
    scroll_->setWidget(body);
    layout->addWidget(scroll_, 1);

    empty_ = new QLabel(QStringLiteral("No shortcuts found"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    layout->addWidget(empty_, 1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(box);

    connect(search_, &QLineEdit::textChanged, this, &ShortcutsDialog::apply_filter);
    search_->setFocus();
    // The field is still empty and has sent no signal, so the first pass is made by hand; with no
    // entries at all it brings up the empty message.
    apply_filter(QString());

    // With a minimum of 300, a body of 50 gives 160 and is raised to 300, a body of 300 gives 410,
    // and a body of 900 is cut to 640 and scrolls. The title bar is added after the limits.
    const int content_height =
        std::max(minimumHeight(), std::min(SHORTCUTS_MAX_HEIGHT, body->sizeHint().height() + SHORTCUTS_CHROME_HEIGHT));
    resize(SHORTCUTS_DEFAULT_WIDTH, content_height + DialogTitleBar::HEIGHT);
}

bool ShortcutsDialog::row_matches(const ShortcutEntry& entry, const QString& query) {
    if (query.isEmpty()) return true;
    if (entry.label.toLower().contains(query) || entry.description.toLower().contains(query)) return true;
    return keys_match(entry.keys, query);
}

void ShortcutsDialog::apply_filter(const QString& text) {
    const QString query = collapse(text);
    bool any = false;
    for (Section& section : sections_) {
        bool section_any = false;
        for (Row& row : section.rows) {
            const bool match = row_matches(*row.entry, query);
            row.widget->setVisible(match);
            section_any = section_any || match;
        }
        section.widget->setVisible(section_any);
        any = any || section_any;
    }
    empty_->setVisible(!any);
    scroll_->setVisible(any);
}

QStringList ShortcutsDialog::shown_ids() const {
    QStringList ids;
    for (const Section& section : sections_) {
        // `isVisibleTo(this)` ignores whether the window itself is on screen, so these queries
        // also work before it is shown.
        if (!section.widget->isVisibleTo(this)) continue;
        for (const Row& row : section.rows) {
            if (row.widget->isVisibleTo(this)) ids.append(row.entry->id);
        }
    }
    return ids;
}

QStringList ShortcutsDialog::shown_categories() const {
    QStringList categories;
    for (const Section& section : sections_) {
        if (section.widget->isVisibleTo(this)) categories.append(section.category);
    }
    return categories;
}

bool ShortcutsDialog::showing_empty_state() const {
    return empty_->isVisibleTo(this) && !scroll_->isVisibleTo(this);
}

void ShortcutsDialog::keyPressEvent(QKeyEvent* event) {
    // The first Escape empties the search; with the field already empty, Escape goes on to
    // `QDialog`, which closes the window.
    if (event->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
        search_->clear();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kelvara::ui
