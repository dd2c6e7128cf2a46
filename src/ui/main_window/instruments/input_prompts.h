#pragma once
// The small input dialogs of the instrument and dashboard commands, run
// through the modal seam: a name typed into a text field and an entry
// picked from a fixed list.
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kelvara::ui {

// The text typed (untrimmed), or absent when cancelled.
std::optional<QString> prompt_text(QWidget* parent, const QString& title, const QString& label,
                                   const QString& current);

// The entry chosen from `items` (the first preselected, not editable), or
// absent when cancelled or nothing is offered.
std::optional<QString> prompt_choice(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items);

}  // namespace kelvara::ui
