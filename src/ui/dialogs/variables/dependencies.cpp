/*
 * Presents where variables are used, as HTML in word-wrapped labels, and asks how to delete one
 * that is in use. Both dialogs only show the facts and lists passed to them and change no
 * variables themselves. They share bullet_block for their lists. The helpers escape plain text as
 * they wrap it, so names containing markup characters are displayed literally. The delete dialog
 * records the pressed button's outcome in choice_ and then closes.
 */
#include "ui/dialogs/variables/dependencies.h"

#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara::ui {
namespace {

// Rich text collapses ordinary spaces, hence the non-breaking ones. This is markup and must be
// joined in without escaping.
const QString INDENT = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");

// Displays its argument as HTML, so any plain text in it must already be escaped.
QLabel* rich_label(const QString& html, QWidget* parent) {
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

QString colored(const QString& text, const char* role) {
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(theme_color(role), text.toHtmlEscaped());
}

// Only the title is escaped. The rest goes in as it is, so that the output of colored() keeps its
// markup; plain text has to be escaped by the caller.
QString bold_line(const QString& title, const QString& rest_html) {
    return QStringLiteral("<b>%1</b> %2").arg(title.toHtmlEscaped(), rest_html);
}

}  // namespace

// Puts each item on its own indented line under a bold title, or the `empty` text in italics when
// there are none. Title, items and `empty` are all escaped here, so callers pass plain text.
QString bullet_block(const QString& title, const QStringList& items, const QString& empty) {
    QString html = QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped());
    if (items.isEmpty()) return html + QStringLiteral("<br>") + INDENT + QStringLiteral("<i>%1</i>").arg(empty.toHtmlEscaped());
    for (const QString& item : items) html += QStringLiteral("<br>") + INDENT + item.toHtmlEscaped();
    return html;
}

DependenciesDialog::DependenciesDialog(const DependencyFacts& facts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dependencies_dialog"));
    setWindowTitle(QStringLiteral("Variable dependencies"));
    setModal(true);
    setMinimumWidth(MIN_WIDTH);
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    column->addWidget(rich_label(bold_line(QStringLiteral("Variable:"), facts.variable_name.toHtmlEscaped()), body));
    // The outer test asks whether the fact is known, the inner one what it says. A stored false
    // still shows a row, "Not currently required", while an absent value shows no row at all.
    if (facts.required) {
        const QString text = *facts.required ? colored(QStringLiteral("Required (currently acquired)"), "success")
                                             : colored(QStringLiteral("Not currently required"), "warning");
        requirement_ = rich_label(bold_line(QStringLiteral("Requirement:"), text), body);
        column->addWidget(requirement_);
    }
    if (facts.status) {
        // Only the word "error" selects the error form with its message; for other states the row
        // reads OK and the second text is not used.
        const bool error = facts.status->first == QLatin1String("error");
        const QString text = error ? colored(QStringLiteral("Error — ") + facts.status->second, "error")
                                   : colored(QStringLiteral("OK"), "success");
        status_ = rich_label(bold_line(QStringLiteral("Status:"), text), body);
        column->addWidget(status_);
    }
    QStringList blocks;
    // An absent list drops its block, whereas a present but empty one keeps the title with the
    // placeholder below it. The two blocks added last are always shown.
    if (facts.inputs) blocks << bullet_block(QStringLiteral("Inputs:"), *facts.inputs);
    if (facts.required_by) {
        blocks << bullet_block(QStringLiteral("Required by (active dashboard ▸ instrument):"), *facts.required_by,
                               QStringLiteral("(not required by any active instrument)"));
    }
    blocks << bullet_block(QStringLiteral("Used by calculated variables:"), facts.calc_users);
    blocks << bullet_block(QStringLiteral("Displayed on (dashboard ▸ instrument):"), facts.views_using);
    body_ = rich_label(blocks.join(QStringLiteral("<br><br>")), body);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so the button box reports it through rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// These return the labels' HTML, not the visible words: an ampersand in a name comes back in its
// escaped form.
QString DependenciesDialog::body_text() const { return body_->text(); }
QString DependenciesDialog::requirement_text() const { return requirement_ ? requirement_->text() : QString(); }
QString DependenciesDialog::status_text() const { return status_ ? status_->text() : QString(); }

DeleteVariableDialog::DeleteVariableDialog(const QStringList& names, const QStringList& calc_users,
                                           const QStringList& views_using, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("delete_variable_dialog"));
    setWindowTitle(QStringLiteral("Delete variable"));
    setModal(true);
    setMinimumWidth(MIN_WIDTH);
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    QString header;
    if (names.size() == 1) {
        header = QStringLiteral("<b>%1</b> is used by:").arg(names.front().toHtmlEscaped());
    } else {
        QStringList escaped;
        for (const QString& name : names) escaped << name.toHtmlEscaped();
        // The count is filled in first and the names last, so a percent marker inside a name is
        // left untouched.
        header = QStringLiteral("<b>%1 selected variables</b> (%2) are used by:")
                     .arg(names.size())
                     .arg(escaped.join(QStringLiteral(", ")));
    }
    header_ = rich_label(header, body);
    column->addWidget(header_);
    body_ = rich_label(bullet_block(QStringLiteral("Calculated variables:"), calc_users) + QStringLiteral("<br><br>") +
                           bullet_block(QStringLiteral("Instruments (dashboard ▸ instrument):"), views_using),
                       body);
    column->addWidget(body_);
    column->addWidget(new QLabel(QStringLiteral("What would you like to do?"), body));

    auto* box = new QDialogButtonBox;
    // Each button carries its own outcome by value. The click itself is connected, because a
    // button box emits neither accepted nor rejected for the destructive role.
    auto add = [this, box](const QString& text, QDialogButtonBox::ButtonRole role, const QString& outcome,
                           const QString& tip) {
        QPushButton* button = box->addButton(text, role);
        if (!tip.isEmpty()) button->setToolTip(tip);
        // Kept in the order of adding, while the box arranges the buttons to suit the platform.
        buttons_ << button;
        connect(button, &QPushButton::clicked, this, [this, outcome] {
            // Set before the dialog closes, so that the caller finds it once the dialog returns.
            // Escape reaches reject() without passing here and leaves choice_ as it was.
            choice_ = outcome;
            if (outcome == CANCEL) reject();
            else accept();
        });
    };
    add(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole, CANCEL, {});
    // The choice about dependents appears only when calculated variables use the selection.
    // Otherwise a single Delete reports KEEP_DEPENDENTS, as there are none to remove.
    if (!calc_users.isEmpty()) {
        add(QStringLiteral("Delete, keep dependents"), QDialogButtonBox::DestructiveRole, KEEP_DEPENDENTS,
            QStringLiteral("Delete this variable. Dependent calculated variables become invalid and are marked with "
                           "an error until fixed."));
        add(QStringLiteral("Delete with dependents"), QDialogButtonBox::DestructiveRole, DELETE_DEPENDENTS,
            QStringLiteral("Delete this variable and every calculated variable that depends on it."));
    } else {
        add(QStringLiteral("Delete"), QDialogButtonBox::DestructiveRole, KEEP_DEPENDENTS, {});
    }
    column->addWidget(box);
}

QStringList DeleteVariableDialog::button_texts() const {
    QStringList texts;
    for (const QPushButton* button : buttons_) texts << button->text();
    return texts;
}

// Clicks the matching button, so the outcome takes the same path as a user's press. A text that
// matches no button does nothing; which texts exist depends on whether there are calculated users.
void DeleteVariableDialog::choose(const QString& button_text) {
    for (QPushButton* button : buttons_) {
        if (button->text() == button_text) button->click();
    }
}

QString DeleteVariableDialog::header_text() const { return header_->text(); }
QString DeleteVariableDialog::body_text() const { return body_->text(); }

}  // namespace kelvara::ui
