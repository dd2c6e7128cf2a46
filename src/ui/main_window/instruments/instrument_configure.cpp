/*
 * Runs the configuration dialog that suits an instrument and writes the accepted choices to both
 * the dashboard model and the live widget. The entry point sends a widget under review to a path
 * that touches the widget alone, and picks the other dialogs by widget class or by the kind's
 * form. Edits to the model run inside one wrapper, which compares snapshots taken before and after
 * them to decide whether the workspace counts as modified. Within such an edit removals come first
 * and the member order last, so the steps between see just the remaining members. Instruments are
 * looked up again by id once a dialog has closed.
 */
#include "ui/main_window/instruments/instrument_configure.h"

#include <functional>

#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "shared/program/log.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/member_settings.h"
#include "ui/dialogs/configure/configure_view.h"
#include "ui/dialogs/configure/histogram_config.h"
#include "ui/dialogs/configure/spectrogram_config.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/main_window/instruments/instrument_members.h"
#include "ui/model/dashboard_model.h"

namespace kelvara::ui {

namespace {

// Puts an instrument's members in a dialog's order (the members it does
// not list after them) and returns the order.
QStringList apply_member_order(DashboardModel& model, const std::string& instrument_id, const QStringList& listed) {
    // The order is read back from the model instead of returning the given list, so members the
    // dialog did not list are included: with members a, b, c and a listed order of c, a the result
    // is c, a, b. An instrument that no longer exists gives an empty list.
    std::vector<std::string> order;
    for (const QString& id : listed) order.push_back(id.toStdString());
    model.reorder_members(instrument_id, order);
    QStringList ids;
    if (const View* view = model.instrument(instrument_id)) {
        for (const auto& [channel_id, style] : view->record.members) ids.append(QString::fromStdString(channel_id));
    }
    return ids;
}

const auto instrument_configure_log = kelvara::log::get_logger("ui.main_window");

// Marks the ids of reviewed curves that have no lookup in the registry; the rest of the id after
// this prefix is shown as their full name.
const QString FILE_PREFIX = QStringLiteral("file:");

// The widget's X member and Equal X/Y scale flag, when it has them.
std::pair<QString, bool> xy_settings(InstrumentWidget* widget) {
    // No widget, or one without X/Y settings, yields an empty X id and false, which the dialog
    // takes as its starting values.
    const auto* xy = widget ? capability<XYAxisSettings>(*widget) : nullptr;
    if (!xy) return {QString(), false};
    return {xy->x_channel(), xy->equal_scale()};
}

// What the widget takes of an accepted dialog, in the order the caller
// applies it: the X member, the scale flag, visibilities, row configurations.
void apply_widget_settings(InstrumentWidget& widget, const ConfigureViewDialog& dialog) {
    if (auto* xy = capability<XYAxisSettings>(widget)) {
        // An empty choice leaves the widget's present X member as it is, while the scale flag
        // below is written every time.
        if (const QString x = dialog.x_channel(); !x.isEmpty()) xy->set_x_channel(x);
    }
    if (auto* xy = capability<XYAxisSettings>(widget)) xy->set_equal_scale(dialog.equal_scale());
}

void apply_visibility_and_rows(InstrumentWidget& widget, const ConfigureViewDialog& dialog,
                               const std::function<bool(const QString&)>& is_member) {
    // Each capability is optional, so a plot lacking one skips that block. The filter drops
    // entries for ids that are no longer members, since the dialog's maps are not trusted to match
    // what is left after the removals.
    if (auto* visibility = capability<ChannelVisibility>(widget)) {
        const QHash<QString, bool> visible = dialog.visibilities();
        for (auto it = visible.cbegin(); it != visible.cend(); ++it) {
            if (is_member(it.key())) visibility->set_channel_visible(it.key(), it.value());
        }
    }
    if (auto* rows = capability<DigitalRowConfig>(widget)) {
        const QHash<QString, DigitalMemberConfig> configs = dialog.digital_configs();
        for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
            if (is_member(it.key())) rows->set_digital_config(it.key(), it.value());
        }
    }
}

// What the workspace keeps of an instrument that Configure can change: its
// record (members, their styles and order), which members show, and what
// its widget writes into its own record (per-kind settings, row
// configurations, the X member).
struct SavedForm {
    // The defaulted comparison covers all three fields, so a difference in any one of them makes
    // two forms unequal. A setting that should count as a change has to be reachable through one
    // of them.
    Instrument record;
    QHash<QString, bool> visible;
    WorkspaceView widget;
    bool operator==(const SavedForm&) const = default;
};

}  // namespace

// Both are held by reference and must outlive this object.
InstrumentConfigure::InstrumentConfigure(DashboardModel& model, InstrumentCommandsHost& host, QObject* parent)
    : QObject(parent), model_(model), host_(host) {}

// Works from the members of the view it is given, not from the model, so the review path can pass
// a temporary view whose members are the recorded curves.
QHash<QString, bool> InstrumentConfigure::instrument_visibility(const View& view) const {
    QHash<QString, bool> out;
    InstrumentWidget* widget = instrument_widget_of(view.widget);
    const auto* visibility = widget ? capability<ChannelVisibility>(*widget) : nullptr;
    for (const auto& [channel_id, style] : view.record.members) {
        const QString id = QString::fromStdString(channel_id);
        // Without a widget that can hide channels, each member counts as visible.
        out.insert(id, !visibility || visibility->is_channel_visible(id));
    }
    return out;
}

// Returns the display name and the qualified name. With no registry, or an id it does not know,
// the id itself serves as both, so a member whose channel is gone can still be listed.
std::pair<QString, QString> InstrumentConfigure::view_channel_info(const QString& channel_id) const {
    const ChannelPtr channel = host_.registry() ? host_.registry()->channel(channel_id.toStdString()) : nullptr;
    if (!channel) return {channel_id, channel_id};
    return {QString::fromStdString(channel->display_name()), QString::fromStdString(channel->qualified_name)};
}

void InstrumentConfigure::on_configure_instrument(const QString& instrument_id) {
    // An empty id means the active instrument; if there is none, the lookup below is made with an
    // empty string.
    const std::string id =
        instrument_id.isEmpty() ? model_.active_instrument_id().value_or(std::string()) : instrument_id.toStdString();
    const View* found = model_.instrument(id);
    if (!found) return;
    InstrumentWidget* widget = instrument_widget_of(found->widget);
    // Review is tested before the kind, so a reviewing histogram or spectral plot also goes to the
    // review path and its record stays untouched.
    if (const auto* review = widget ? capability<ReviewDisplay>(*widget) : nullptr; review && review->is_reviewing()) {
        configure_review(id);
        return;
    }
    const std::string& kind = found->record.kind;
    // Chosen by the widget's class, ahead of the form lookup, because this dialog works directly
    // on the histogram widget.
    if (auto* histogram = qobject_cast<HistogramPlotWidget*>(found->widget.data())) {
        configure_histogram(id, histogram);
        return;
    }
    const ConfigureForm form = instrument_kind(kind).abilities.configure;
    if (form == ConfigureForm::SpectralMembers) {
        // Their variables over their own settings panel, whose changes took
        // effect while the dialog was open.
        SpectrogramConfigDialog dialog(
            *found, [this](const QString& channel_id) { return view_channel_info(channel_id); }, host_.dialog_parent());
        // The result is not examined: removals and order are applied however the dialog was
        // closed.
        modal_hooks().run_dialog(dialog);
        apply_changes(id, [&] {
            for (const QString& removed : dialog.removed_ids())
                host_.members().remove_from_instrument(id, removed.toStdString());
            // Fetched after the removals, so the order captured next already lacks the removed
            // members and a removal alone does not look like a reordering.
            const View* view = model_.instrument(id);
            if (!view) return;
            QStringList current;
            for (const auto& [channel_id, style] : view->record.members)
                current.append(QString::fromStdString(channel_id));
            const QStringList ordered = apply_member_order(model_, id, dialog.ordered_ids());
            // With members a, b, c a dialog listing a, b gives a, b, c again and the widget is
            // left alone; listing b, a gives b, a, c and is passed on.
            if (ordered == current) return;
            if (InstrumentWidget* instrument = instrument_widget_of(view->widget)) instrument->set_order(ordered);
        });
        return;
    }
    // Reached when the cast above failed, for instance because the instrument has no widget;
    // nothing is opened or changed.
    if (form == ConfigureForm::HistogramDialog) {
        // Their own configuration dialogs come with their widgets.
        instrument_configure_log.debug("Configure: no configuration for kind {}", kind);
        return;
    }
    const auto [x_channel, equal_scale] = xy_settings(widget);
    ConfigureViewDialog dialog(
        *found, [this](const QString& channel_id) { return view_channel_info(channel_id); }, host_.dialog_parent(),
        instrument_visibility(*found), x_channel, equal_scale);
    // Cancelling returns before the model or the widget has been touched.
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    apply_configuration(id, dialog);
}

// The histogram's own dialog; its span panel applies as it changes, so a
// cancelled dialog still leaves those changes in place.
void InstrumentConfigure::configure_histogram(const std::string& instrument_id, HistogramPlotWidget* widget) {
    const View* found = model_.instrument(instrument_id);
    if (!found) return;
    HistogramConfigDialog dialog(
        found->record, widget, [this](const QString& channel_id) { return view_channel_info(channel_id); },
        host_.dialog_parent());
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    apply_changes(instrument_id, [&] {
        // Removals go through the host's members, which also handle the live route and the curve,
        // and come before the membership test so that a style for a removed channel is skipped
        // instead of written back.
        for (const QString& removed : dialog.removed_ids())
            host_.members().remove_from_instrument(instrument_id, removed.toStdString());
        const View* view = model_.instrument(instrument_id);
        if (!view) return;
        const auto is_member = [view](const QString& channel_id) {
            return view->record.members.contains(channel_id.toStdString());
        };
        for (const auto& [channel_id, style] : dialog.styles()) {
            if (!is_member(channel_id)) continue;
            model_.set_member(instrument_id, channel_id.toStdString(), style);
            // The model keeps the empty label and only the widget receives the resolved name: an
            // unlabelled channel with display name Speed is drawn as Speed while its stored label
            // stays empty.
            const QString label =
                style.label.empty() ? view_channel_info(channel_id).first : QString::fromStdString(style.label);
            widget->update_channel(channel_id, label, style);
        }
        // These styles are handed to the widget only; the member styles above went to the model as
        // well.
        for (const auto& [channel_id, style] : dialog.histogram_styles()) {
            if (is_member(channel_id)) widget->set_histogram_style(style, channel_id);
        }
        widget->set_order(apply_member_order(model_, instrument_id, dialog.ordered_ids()));
    });
}

void InstrumentConfigure::apply_configuration(const std::string& instrument_id, const ConfigureViewDialog& dialog) {
    apply_changes(instrument_id, [&] {
        for (const QString& removed : dialog.removed_ids())
            host_.members().remove_from_instrument(instrument_id, removed.toStdString());
        const View* view = model_.instrument(instrument_id);
        if (!view) return;
        // May be null. The record is still updated then, and the steps that need a widget are
        // skipped.
        InstrumentWidget* widget = instrument_widget_of(view->widget);
        const auto is_member = [view](const QString& channel_id) {
            return view->record.members.contains(channel_id.toStdString());
        };
        if (widget) apply_widget_settings(*widget, dialog);

        const QHash<QString, QString> labels = dialog.labels();
        // Taken by value because the label is overwritten before the style is stored. A channel
        // missing from the label map gets an empty label, which falls back to its display name on
        // the widget.
        for (auto [channel_id, style] : dialog.styles()) {
            if (!is_member(channel_id)) continue;
            style.label = labels.value(channel_id).toStdString();
            model_.set_member(instrument_id, channel_id.toStdString(), style);
            if (!widget) continue;
            const QString effective =
                style.label.empty() ? view_channel_info(channel_id).first : QString::fromStdString(style.label);
            widget->update_channel(channel_id, effective, style);
        }
        if (widget) apply_visibility_and_rows(*widget, dialog, is_member);

        // Comes after the removals and style updates, so the order the widget receives is the
        // model's final one.
        const QStringList ordered = apply_member_order(model_, instrument_id, dialog.ordered_ids());
        if (widget) widget->set_order(ordered);
    });
}

void InstrumentConfigure::apply_changes(const std::string& instrument_id, const std::function<void()>& apply) {
    // Builds a snapshot from current state at each call, looking the instrument up anew. It is
    // empty when the instrument is gone, so one that disappears during the edit also compares as
    // changed.
    const auto saved = [this, &instrument_id]() -> std::optional<SavedForm> {
        const View* view = model_.instrument(instrument_id);
        if (!view) return std::nullopt;
        SavedForm form{view->record, instrument_visibility(*view), {}};
        if (const InstrumentBase* instrument = instrument_base_of(view->widget.data()))
            instrument->save_record(form.widget);
        return form;
    };
    // Has to be taken before the edit runs, or the comparison at the end would find no difference.
    const std::optional<SavedForm> before = saved();
    apply();
    // Done whether or not anything changed, but only when there is a registry to reflect.
    if (host_.registry()) host_.sync_registry_state();
    // A dialog closed with nothing changed writes nothing.
    if (saved() != before) host_.mark_modified();
}

// The recorded curves of a widget under review, configured on the widget
// alone.
void InstrumentConfigure::configure_review(const std::string& instrument_id) {
    const View* view = model_.instrument(instrument_id);
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    const auto* review = widget ? capability<ReviewDisplay>(*widget) : nullptr;
    if (!review) return;
    // A temporary view with the instrument's identity and widget but the recorded curves as
    // members. The dialog edits this one, so the model's record is not altered and the workspace
    // is not marked modified here.
    View shown;
    shown.record.id = view->record.id;
    shown.record.kind = view->record.kind;
    shown.record.title = view->record.title;
    shown.widget = view->widget;
    for (const auto& [channel_id, style] : review->review_styles())
        shown.record.members.insert_or_assign(channel_id.toStdString(), style);
    // Labels are copied out before the dialog runs, so they stay available as fallbacks without
    // asking the widget again.
    QHash<QString, QString> review_labels;
    for (const auto& [channel_id, style] : shown.record.members) {
        const QString id = QString::fromStdString(channel_id);
        review_labels.insert(id, review->review_label(id));
    }
    const auto info = [this, review_labels](const QString& channel_id) -> std::pair<QString, QString> {
        const QString label = review_labels.value(channel_id, channel_id);
        // A curve id of file:run/speed gives run/speed as its second name. Other ids take the
        // registry's qualified name, or the bare id when the channel is unknown.
        if (channel_id.startsWith(FILE_PREFIX)) return {label, channel_id.mid(FILE_PREFIX.size())};
        if (const ChannelPtr channel = host_.registry() ? host_.registry()->channel(channel_id.toStdString()) : nullptr)
            return {label, QString::fromStdString(channel->qualified_name)};
        return {label, channel_id};
    };
    const auto [x_channel, equal_scale] = xy_settings(widget);
    ConfigureViewDialog dialog(shown, info, host_.dialog_parent(), instrument_visibility(shown), x_channel,
                               equal_scale);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    // The widget may have gone while the dialog ran.
    widget = instrument_widget_of(shown.widget);
    if (!widget) return;

    // Plays the part the model's members have in the normal path: removed curves leave this list,
    // and the visibility and row settings below are filtered by it.
    QStringList curves;
    for (const auto& [channel_id, style] : shown.record.members) curves.append(QString::fromStdString(channel_id));
    for (const QString& removed : dialog.removed_ids()) {
        // Called on the widget directly and not through the host's members, so the instrument
        // keeps its real membership and routes.
        widget->remove_channel(removed);
        curves.removeAll(removed);
    }
    const auto is_curve = [&curves](const QString& channel_id) { return curves.contains(channel_id); };
    apply_widget_settings(*widget, dialog);
    const QHash<QString, QString> labels = dialog.labels();
    for (auto [channel_id, style] : dialog.styles()) {
        const QString label = labels.value(channel_id);
        style.label = label.toStdString();
        // An empty label falls back to the recorded one, then to the id.
        widget->update_channel(channel_id, label.isEmpty() ? review_labels.value(channel_id, channel_id) : label,
                               style);
    }
    apply_visibility_and_rows(*widget, dialog, is_curve);
    // The dialog's order is used as it stands, since there is no model order to merge it with.
    widget->set_order(dialog.ordered_ids());
}

void InstrumentConfigure::attach_commands(ActionRegistry& actions) {
    // Called without an id, so the command acts on the active instrument. The handler captures
    // this object, which must still exist when the command fires.
    actions.attach(QLatin1String(cmd::VIEW_CONFIGURE), [this] { on_configure_instrument(); });
}

}  // namespace kelvara::ui
