/*
 * Edits a view's list of variables and hosts a settings panel on loan from the instrument. The
 * list widget itself holds the working order, changed by dragging or with the arrow buttons, while
 * removed ids gather in removed_. The view's record is only read, so the caller has to fetch
 * ordered_ids() and removed_ids(). The panel is borrowed in the constructor and handed back by
 * give_back(), which both done() and the destructor call.
 */
#include "ui/dialogs/configure/spectrogram_config.h"

#include "ui/chrome/window_chrome.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/dialogs/configure/configure_view.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

namespace {

constexpr int LIST_MAX_HEIGHT = 120;

}  // namespace

SpectrogramConfigDialog::SpectrogramConfigDialog(const View& view, InfoFn info_fn, QWidget* parent)
    : QDialog(parent), instrument_(view.widget.data()) {
    const QString title = QString::fromStdString(view.record.title);
    const QString heading =
        QStringLiteral("Configure %1 \u2014 %2").arg(kind_noun(QString::fromStdString(view.record.kind)), title);
    setWindowTitle(heading);
    setModal(true);
    QWidget* body = install_dialog_chrome(this, heading, true);
    resize(460, 520);
    auto* column = new QVBoxLayout(body);

    auto* group = new QGroupBox(QStringLiteral("Variables"), body);
    auto* group_column = new QVBoxLayout(group);
    list_ = new QListWidget(group);
    list_->setObjectName(QStringLiteral("spectrogram_config_list"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setMaximumHeight(LIST_MAX_HEIGHT);
    for (const auto& [channel_id, style] : view.record.members) {
        const QString id = QString::fromStdString(channel_id);
        // The id travels with the row as item data, so reordering cannot part it from its label.
        // Without an info_fn the id is the label too.
        auto* item = new QListWidgetItem(info_fn ? info_fn(id).first : id, list_);
        item->setData(Qt::UserRole, id);
    }
    group_column->addWidget(list_);
    auto* buttons = new QHBoxLayout();
    up_ = icon_button(QStringLiteral("\u25B2"), QStringLiteral("Move selected variable(s) up"),
                      [this] { move_selected(-1); }, group);
    down_ = icon_button(QStringLiteral("\u25BC"), QStringLiteral("Move selected variable(s) down"),
                        [this] { move_selected(1); }, group);
    remove_ = icon_button(QStringLiteral("\U0001F5D1"), QStringLiteral("Remove selected variable(s) from this view"),
                          [this] { remove_selected(); }, group);
    buttons->addWidget(up_);
    buttons->addWidget(down_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    group_column->addLayout(buttons);
    column->addWidget(group);

    if (InstrumentWidget* widget = instrument_widget_of(view.widget.data())) {
        lender_ = capability<SettingsPanelLender>(*widget);
    }
    if (QWidget* panel = lender_ ? lender_->settings_panel() : nullptr) {
        column->addWidget(panel);
        panel->show();
    }
    column->addStretch(1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, body);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(box);
}

// Covers a dialog destroyed without done(). This body runs before Qt deletes the child widgets, so
// the panel is handed back first.
SpectrogramConfigDialog::~SpectrogramConfigDialog() { give_back(); }

// instrument_ is a QPointer and turns null when the widget is destroyed, which stops the raw
// lender_ from being called after that. Clearing lender_ makes a second call, from the destructor
// after done(), do nothing.
void SpectrogramConfigDialog::give_back() {
    // The panel belongs to the instrument: it must never die with the dialog.
    if (lender_ && instrument_) lender_->return_settings_panel();
    lender_ = nullptr;
}

// accept() and reject() both come through here, so the panel is back before QDialog::done() hides
// the dialog and emits finished().
void SpectrogramConfigDialog::done(int result) {
    give_back();
    QDialog::done(result);
}

QStringList SpectrogramConfigDialog::ordered_ids() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->data(Qt::UserRole).toString();
    return out;
}

// Scattered rows close up into one block. With B and D selected in A B C D E, moving up leaves A C
// E and inserts at row 0, giving B D A C E. One selected row already at the edge stops the whole
// move.
void SpectrogramConfigDialog::move_selected(int step) {
    std::vector<int> rows;
    for (QListWidgetItem* item : list_->selectedItems()) rows.push_back(list_->row(item));
    std::sort(rows.begin(), rows.end());
    if (rows.empty()) return;
    if (step < 0 && rows.front() == 0) return;
    if (step > 0 && rows.back() == list_->count() - 1) return;
    std::vector<QListWidgetItem*> taken;
    // Taken from the bottom up, so the rows still to be taken keep their numbers; inserting at the
    // front of taken restores the top-to-bottom order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) taken.insert(taken.begin(), list_->takeItem(*it));
    const int start = std::clamp(rows.front() + step, 0, list_->count());
    for (std::size_t i = 0; i < taken.size(); ++i) list_->insertItem(start + static_cast<int>(i), taken[i]);
    list_->clearSelection();
    for (QListWidgetItem* item : taken) item->setSelected(true);
}

void SpectrogramConfigDialog::remove_selected() {
    // selectedItems() returns a list of its own, so taking rows out does not disturb the loop.
    // takeItem() passes ownership to the caller, hence the delete, once the id has been read.
    for (QListWidgetItem* item : list_->selectedItems()) {
        removed_.insert(item->data(Qt::UserRole).toString());
        delete list_->takeItem(list_->row(item));
    }
}

}  // namespace kelvara::ui
