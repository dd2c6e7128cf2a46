/*
 * Decodes channel ids or symbol names from drag data and passes a drop on to the matching
 * callback. Dragging and dropping use the same two decoders, so the cursor feedback and the drop
 * agree on what is acceptable. Ids are tried first, and names count only when there are no ids.
 */
#include "ui/dashboard/widgets/channel_drop.h"

#include "shared/program/log.h"
#include "ui/common/dnd.h"

#include <QDropEvent>
#include <QWidget>

namespace kelvara::ui {

namespace {

const auto& dnd_logger() {
    static const auto log = kelvara::log::get_logger("ui.dnd");
    return log;
}

// Formats a list for the log: a and b become ['a', 'b'], and an empty list becomes [].
std::string list_text(const QStringList& items) {
    QStringList quoted;
    for (const QString& s : items) quoted.append(QLatin1Char('\'') + s + QLatin1Char('\''));
    return ("[" + quoted.join(QStringLiteral(", ")) + "]").toStdString();
}

}  // namespace

void accept_channel_drag(QDragMoveEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!decode_channel_ids(data).isEmpty() || !decode_symbol_names(data).isEmpty()) {
        event->acceptProposedAction();
    }
}

bool handle_channel_drop(const QWidget& host, QDropEvent* event, const ChannelDropTargets& targets) {
    const QMimeData* data = event->mimeData();
    // The class name without its namespace ("AnalogPlotWidget").
    const std::string host_class = QString::fromLatin1(host.metaObject()->className())
                                       .section(QStringLiteral("::"), -1)
                                       .toStdString();
    if (const QStringList ids = decode_channel_ids(data); !ids.isEmpty()) {
        dnd_logger().debug("channels dropped on {}: ids={}", host_class, list_text(ids));
        // An unset callback is skipped, since calling an empty std::function throws. The drop is
        // still accepted and reported as taken.
        if (targets.channels) targets.channels(ids);
        event->acceptProposedAction();
        return true;
    }
    if (const QStringList names = decode_symbol_names(data); !names.isEmpty()) {
        dnd_logger().debug("symbols dropped on {}: names={}", host_class, list_text(names));
        if (targets.symbols) targets.symbols(names);
        event->acceptProposedAction();
        return true;
    }
    // With neither ids nor names the event is left untouched, so the caller can handle it some
    // other way.
    return false;
}

}  // namespace kelvara::ui
