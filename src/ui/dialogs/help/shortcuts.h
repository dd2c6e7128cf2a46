#pragma once
// The Keyboard Shortcuts window: a read-only, searchable sheet of exactly the
// entries it is handed (the action registry's shortcut entries), grouped by
// category in order of first appearance. Filtering only hides rows and
// sections, it never rebuilds or reorders them.
#include "ui/chrome/action_registry.h"
#include "ui/dialogs/help/key_caps.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace kelvara::ui {

inline constexpr int SHORTCUTS_DEFAULT_WIDTH = 560;
inline constexpr int SHORTCUTS_MAX_HEIGHT = 640;
inline constexpr int SHORTCUTS_CHROME_HEIGHT = 110;

class ShortcutsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutsDialog(std::vector<ShortcutEntry> entries, QWidget* parent = nullptr);

    QLineEdit* search_field() const { return search_; }
    // Ids of the rows currently shown, in sheet order.
    QStringList shown_ids() const;
    // Headings of the sections currently shown, in sheet order.
    QStringList shown_categories() const;
    bool showing_empty_state() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row {
        const ShortcutEntry* entry;
        QWidget* widget;
    };
    struct Section {
        QString category;
        QWidget* widget;
        std::vector<Row> rows;
    };

    void apply_filter(const QString& text);
    static bool row_matches(const ShortcutEntry& entry, const QString& query);

    std::vector<ShortcutEntry> entries_;
    std::vector<Section> sections_;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace kelvara::ui
