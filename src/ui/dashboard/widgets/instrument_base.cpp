/*
 * Supplies the default behaviour instruments inherit: drops are turned into signals, a timer
 * drives redraws, and member order is passed on to the kind's own list. The list belongs to the
 * derived class, which registers it through use_members; until then channel_ids is empty and
 * set_order does nothing. The timer is connected at construction but stays idle until
 * start_refresh.
 */
#include "ui/dashboard/widgets/instrument_base.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include "ui/dashboard/widgets/channel_drop.h"

namespace kelvara::ui {

InstrumentBase::InstrumentBase(QWidget* parent) : QWidget(parent) {
    connect(&refresh_timer_, &QTimer::timeout, this, [this] { refresh_tick(); });
}

void InstrumentBase::save_record(WorkspaceView& /*out*/) const {}

void InstrumentBase::load_record(const WorkspaceView& /*stored*/, RecordStage /*stage*/) {}

void InstrumentBase::set_order(const QStringList& channel_ids) {
    if (!member_index_) return;
    const bool moved = member_index_->reorder(channel_ids);
    // Called even if nothing moved, so a kind can still react to the order asked for.
    members_reordered(channel_ids, moved);
}

QStringList InstrumentBase::channel_ids() const { return member_index_ ? member_index_->ids() : QStringList(); }

void InstrumentBase::members_reordered(const QStringList& /*asked*/, bool /*moved*/) {}

void InstrumentBase::start_refresh(int interval_ms) {
    refresh_timer_.setInterval(interval_ms);
    refresh_timer_.start();
}

void InstrumentBase::dragEnterEvent(QDragEnterEvent* event) { accept_channel_drag(event); }

void InstrumentBase::dragMoveEvent(QDragMoveEvent* event) { accept_channel_drag(event); }

void InstrumentBase::dropEvent(QDropEvent* event) {
    handle_channel_drop(*this, event,
                        {[this](const QStringList& ids) { emit channels_dropped(ids); },
                         [this](const QStringList& names) { emit symbols_dropped(names); }});
}

InstrumentBase* instrument_base_of(QWidget* widget) { return qobject_cast<InstrumentBase*>(widget); }

}  // namespace kelvara::ui
