// The window's selection followers, the Export Image command and the links
// between time-based instruments.
#include "ui/main_window/main_window.h"

#include "shared/dashboard_ops.h"
#include "shared/log.h"
#include "ui/cursor_toolbar.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/explorer_link.h"
#include "ui/main_window/instrument_sync.h"

#include <QCursor>

namespace kelvara::ui {

namespace {
// Finds an instrument by selection, pointer position or id and passes it on to the toolbar, the
// analysis signal, the link group or the image export. A view and its widget are checked
// separately, because a record can exist while its widget does not. A change of the time link goes
// to the link group first and to the record second, so a refused change leaves the document as it
// was.
const auto log = kelvara::log::get_logger("ui.main_window");
}  // namespace

void MainWindow::sync_selected_instrument() {
    sync_instrument_actions();
    if (explorer_) explorer_->push_focus();
    const View* view = model_->selected_instrument();
    QWidget* widget = view ? view->widget.data() : nullptr;
    const QString id = view ? QString::fromStdString(view->record.id) : QString();
    if (cursor_toolbar_) {
        if (widget) cursor_toolbar_->set_target(id, widget);
        else cursor_toolbar_->clear_target();
    }
    // Emitted without a selection too, with an empty id and a null widget, so that listeners can
    // let go of the previous target.
    emit analysis_target_changed(id, widget);
}

std::optional<std::string> MainWindow::instrument_under_pointer() const {
    const QPoint global = seams_.pointer_pos ? seams_.pointer_pos() : QCursor::pos();
    for (const auto& [id, view] : model_->instruments()) {
        const QWidget* widget = view.widget.data();
        if (!widget || !widget->isVisible()) continue;
        // rect() is in the widget's own coordinates. For a 200 by 100 widget at global (100, 50),
        // the pointer at (150, 80) maps to (50, 30) and is inside. The first visible match in
        // model order wins.
        if (widget->rect().contains(widget->mapFromGlobal(global))) return id;
    }
    return std::nullopt;
}

bool MainWindow::any_image_export() const {
    for (const auto& [id, view] : model_->instruments()) {
        InstrumentWidget* widget = view.widget ? instrument_widget_of(view.widget) : nullptr;
        if (widget && capability<ImageExport>(*widget)) return true;
    }
    return false;
}

void MainWindow::on_set_instrument_time_sync(const QString& instrument_id, bool linked) {
    const View* view = model_->instrument(instrument_id.toStdString());
    // A request for the state already recorded stops here, so it does not mark the workspace
    // modified.
    if (!view || !kind_can_time_sync(view->record.kind) || view->record.time_sync == linked) return;
    if (!sync_->set_linked(view->record.id, linked)) return;
    model_->set_time_sync(view->record.id, linked);
    log.info("Time Plot {} the X-axis synchronization group: {}", linked ? "linked to" : "unlinked from",
             view->record.title);
    mark_dirty();
}

void MainWindow::restore_time_sync(const std::string& instrument_id) { sync_->restore_member(instrument_id); }

void MainWindow::on_export_image() {
    // The instrument under the pointer first: the shortcut exports the plot
    // whose cursor readout the pointer is holding.
    std::optional<std::string> id = instrument_under_pointer();
    if (!id) id = model_->active_instrument_id();
    const View* view = id ? model_->instrument(*id) : nullptr;
    if (!view || !view->widget) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (auto* image = widget ? capability<ImageExport>(*widget) : nullptr) {
        image->save_image();
        return;
    }
    log.info("Instrument '{}' has no image export", view->record.title);
}

}  // namespace kelvara::ui
