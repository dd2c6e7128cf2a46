/*
 * Carries out edits made in an instrument's cells. Renames change only the member's label in the
 * model, and the widget is then given the resulting text. A typed value goes to the registry for a
 * constant, or through the write step to the active probe for any other channel. When a value is
 * refused or a write fails, the user is warned and the cell is refreshed.
 */
#include "ui/main_window/instruments/table_edits.h"

#include "ui/dialogs/common/themed_message_box.h"
#include <exception>

#include "core/variables/channel_registry.h"
#include "core/variables/literal_parse.h"
#include "shared/program/log.h"
#include "shared/text/number_format.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/model/dashboard_model.h"

namespace kelvara::ui {

namespace {

const auto log = kelvara::log::get_logger("ui.main_window");

// Bytes the probe writes in one transfer: a wider value reaches the target
// in pieces.
constexpr std::int64_t ATOMIC_WRITE_BYTES = 4;

void warn(QWidget* parent, const QString& title, const QString& text) {
    ThemedMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    modal_hooks().run_dialog(box);
}

// Why a write of this variable can race the firmware, or empty when it
// cannot: a bit field is merged into its storage read just before and written
// back whole, and a value wider than a word is written word by word.
std::string non_atomic_reason(const ChannelSource& source) {
    // Tested before the size, so a bit field gets this reason whatever its storage size.
    if (source.bitfield) {
        return "a bit field is merged into its storage as read just before the write and written back whole, so "
               "a change the firmware makes to that storage in between is overwritten";
    }
    // Exactly 4 bytes still fit one transfer and give no reason; an 8-byte value does.
    if (source.read_size > ATOMIC_WRITE_BYTES) {
        return "a value wider than 32 bits is written in several transfers, so the firmware may read a mix of "
               "old and new words";
    }
    return {};
}

}  // namespace

TableEdits::TableEdits(DashboardModel& model, InstrumentCommandsHost& host, TableEditsSteps steps, QObject* parent)
    : QObject(parent), model_(model), host_(host), steps_(std::move(steps)) {}

void TableEdits::on_instrument_rename(const QString& instrument_id, const QString& channel_id, const QString& text) {
    const View* view = model_.instrument(instrument_id.toStdString());
    // The channel must be a member of this instrument as well as known to the registry. The
    // request arrives by id, and either may have gone since it was made.
    const ViewStyle* found = view ? view->record.members.find(channel_id.toStdString()) : nullptr;
    const ChannelPtr channel = found ? host_.registry()->channel(channel_id.toStdString()) : nullptr;
    if (!channel) return;
    // A copy is edited because found points into the model's record; the other style settings are
    // carried over unchanged.
    ViewStyle style = *found;
    // With the display name "rpm", typing " rpm " is trimmed to "rpm" and stores an empty label,
    // while "Speed" is stored as typed. Blank input also ends as an empty label.
    const std::string trimmed = text.trimmed().toStdString();
    // The registry's own name clears the override, so that a later rename of
    // the variable shows here too.
    style.label = trimmed == channel->display_name() ? std::string() : trimmed;
    model_.set_member(view->record.id, channel_id.toStdString(), style);
    if (InstrumentWidget* widget = instrument_widget_of(view->widget))
        widget->update_channel(channel_id, member_label(*channel, style), style);
    host_.mark_modified();
}

void TableEdits::on_instrument_reset_names(const QString& instrument_id, const QStringList& channel_ids) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    for (const QString& id : channel_ids) {
        const ViewStyle* found = view->record.members.find(id.toStdString());
        const ChannelPtr channel = found ? host_.registry()->channel(id.toStdString()) : nullptr;
        // An id that is no longer a member or no longer registered is skipped, and the rest are
        // still reset.
        if (!channel) continue;
        ViewStyle style = *found;
        style.label.clear();
        model_.set_member(view->record.id, id.toStdString(), style);
        // The model is updated even without an instrument widget. The label is already cleared
        // here, so member_label works from the style without an override.
        if (widget) widget->update_channel(id, member_label(*channel, style), style);
    }
    host_.mark_modified();
}

// Used after a refused edit, so that the cell does not keep the rejected text. A missing view or
// widget, or one without ValueRefresh, makes it do nothing.
void TableEdits::refresh_value_cell(const QString& instrument_id, const QString& channel_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    if (auto* refresh = widget ? capability<ValueRefresh>(*widget) : nullptr) refresh->refresh_value(channel_id);
}

void TableEdits::set_constant_from_cell(const QString& instrument_id, const Channel& constant, const QString& text) {
    ChannelRegistry* registry = host_.registry();
    if (!registry) return;
    // The number base of the cell is not passed for constants; the text alone decides how it is
    // read, so hexadecimal needs its 0x prefix.
    const Parsed<double> parsed = parse_constant(text.toStdString());
    const QString name = QString::fromStdString(constant.display_name());
    if (!parsed) {
        warn(host_.dialog_parent(), QStringLiteral("Not a number"),
             QStringLiteral("'%1' is not a value %2 can take. Enter a number, e.g. 3.3, -1e-6 or 0x2000.")
                 .arg(text, name));
        refresh_value_cell(instrument_id, QString::fromStdString(constant.id));
        return;
    }
    registry->update_constant_channel(constant.id, std::nullopt, *parsed.value);
    log.info("Constant '{}' set to {}", constant.display_name(), format_number(*parsed.value));
    // Announced after the registry holds the new value, so that whoever reacts reads the new one.
    steps_.constant_changed(constant.id);
    host_.mark_modified();
}

void TableEdits::on_instrument_value_edit(const QString& instrument_id, const QString& channel_id, const QString& text,
                                          const QString& base) {
    const ChannelPtr channel = host_.registry() ? host_.registry()->channel(channel_id.toStdString()) : nullptr;
    if (!channel) return;
    // Constants are settled before the probe is asked for, so they can be edited while no
    // acquisition is running.
    if (channel->is_constant()) {
        set_constant_from_cell(instrument_id, *channel, text);
        return;
    }
    const std::optional<int> probe_id = steps_.active_probe();
    if (!probe_id) {
        warn(host_.dialog_parent(), QStringLiteral("Cannot write"),
             QStringLiteral("Start acquisition before editing a value."));
        refresh_value_cell(instrument_id, channel_id);
        return;
    }
    if (channel->source) {
        // The reason is only logged; the write goes ahead either way.
        const std::string reason = non_atomic_reason(*channel->source);
        if (!reason.empty())
            log.warning("write to {} is not atomic against the firmware: {}", channel->qualified_name, reason);
    }
    try {
        // An empty base is taken as decimal. Failure is reported by an exception, and success
        // returns without marking the workspace modified, because the value goes to the target and
        // not into the workspace.
        steps_.write_value(*probe_id, *channel, text.toStdString(),
                           base.isEmpty() ? std::string("dec") : base.toStdString());
    } catch (const std::exception& e) {
        log.error(e, "write to {} failed", channel->qualified_name);
        warn(host_.dialog_parent(), QStringLiteral("Write failed"), QString::fromUtf8(e.what()));
        // Comes after the warning, as in the other refusals, and puts the cell back in step with
        // the channel.
        refresh_value_cell(instrument_id, channel_id);
    }
}

}  // namespace kelvara::ui
