#pragma once
// Drop handling every instrument widget shares for channel-id and symbol-name
// drags: a drag is accepted while it carries at least one id or name, and a
// drop hands the ids (which win over names) or else the names to the host,
// which re-emits them as its `channels_dropped` / `symbols_dropped` signals.
// The host adds nothing itself.
#include <QStringList>

#include <functional>

class QDragMoveEvent;
class QDropEvent;
class QWidget;

namespace kelvara::ui {

struct ChannelDropTargets {
    std::function<void(const QStringList&)> channels;
    std::function<void(const QStringList&)> symbols;
};

// Drag enter and drag move (a drag-enter event is a drag-move event).
void accept_channel_drag(QDragMoveEvent* event);
// The drop: calls one target, or none (the drop is then not accepted).
// Returns whether it was taken.
bool handle_channel_drop(const QWidget& host, QDropEvent* event, const ChannelDropTargets& targets);

}  // namespace kelvara::ui
