// Capture review, the commands: choosing the files, opening a reader over
// them (with the embedded workspace when asked), leaving review and
// re-reading what is reviewed.
#include "ui/main_window/capture/capture_review.h"

#include "core/storage/factory.h"
#include "core/variables/channel_registry.h"
#include "core/workspace/ulvero_import.h"
#include "core/workspace/workspace.h"
#include "services/review/capture_loader.h"
#include "services/review/recorded_reads.h"
#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/instrument_sequences.h"
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/main_window/command_ids.h"

#include <QFileInfo>
#include "ui/dialogs/common/themed_message_box.h"

#include <set>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

std::string joined_paths(const QStringList& paths) { return paths.join(QStringLiteral(", ")).toStdString(); }

}  // namespace

// Returned by value, so a caller's list survives the context being replaced. An empty list also
// means that nothing is under review, which reload_review relies on.
QStringList CaptureReview::reviewed_paths() const { return context_ ? context_->paths : QStringList{}; }

void CaptureReview::show_box(int icon, const QString& title, const QString& text) {
    ThemedMessageBox box(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok, host_.dialog_parent());
    modal_hooks().run_dialog(box);
}

QStringList CaptureReview::ask_capture_files() {
    const QString title = QStringLiteral("Open Capture(s)");
    const QString filter = QStringLiteral("Capture files (*.hdf5);;All files (*)");
    const QString start = host_.capture_browse_dir();
    QWidget* parent = host_.dialog_parent();
    const QStringList paths = seams_.ask_capture_files ? seams_.ask_capture_files(parent, title, start, filter)
                                                       : themed_open_file_names(parent, title, start, filter);
    // A cancelled choice leaves the remembered folder alone. The first file's folder is stored,
    // and capture_browse_dir offers it first the next time.
    if (!paths.isEmpty()) app_settings::set_last_capture_open_dir(QFileInfo(paths.front()).absolutePath());
    return paths;
}

// Failure has one form for callers: an exception, never null.
std::unique_ptr<storage::AbstractReader> CaptureReview::make_reader(const QStringList& paths,
                                                                    std::optional<storage::GapMode> gap_mode) {
    // The mode is settled in three steps: the caller's own, else the one named in the settings,
    // else GAP_REAL when that name is not recognised.
    const storage::GapMode mode =
        gap_mode.value_or(storage::gap_mode_from_name(app_settings::capture_gap_mode().toStdString())
                              .value_or(storage::GAP_REAL));
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths) files.emplace_back(path.toStdString());
    auto reader = seams_.open_captures ? seams_.open_captures(files, mode) : storage::open_captures(files, mode);
    if (!reader) throw std::runtime_error("no reader could be made for the capture");
    return reader;
}

// For files the user has just picked, so a failure is shown in a box as well as logged.
// reload_review calls make_reader directly and deals with failure without a box.
std::unique_ptr<storage::AbstractReader> CaptureReview::open_chosen_captures(const QStringList& paths) {
    try {
        return make_reader(paths);
    } catch (const std::exception& e) {
        log.error(e, "Failed to open capture(s) {}", joined_paths(paths));
        show_box(QMessageBox::Critical, QStringLiteral("Open capture failed"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// Everything that can be refused or fail to open comes before display_capture, so cancelling or a
// bad file leaves the present view as it is.
void CaptureReview::on_open_capture() {
    const QStringList paths = ask_capture_files();
    if (paths.isEmpty()) return;
    auto reader = open_chosen_captures(paths);
    if (!reader) return;
    // A statement of its own, because the reader is moved away in the next call and the specs have
    // to be resolved against it first.
    auto specs = specs_from_current(*reader);
    display_capture(std::move(reader), std::move(specs), paths);
}

void CaptureReview::on_open_capture_ws() {
    const QStringList paths = ask_capture_files();
    if (paths.isEmpty()) return;
    auto reader = open_chosen_captures(paths);
    if (!reader) return;
    std::optional<Workspace> parsed;
    // False means the user kept the current workspace, so the whole command is dropped. The reader
    // has not been handed on at this point and is closed here.
    if (!apply_embedded_workspace(*reader, paths, parsed)) {
        review::close_quietly(*reader);
        return;
    }
    // Runs after the workspace was applied, so the registry and the instruments asked are the new
    // ones. Only when they yield no curve is the parsed workspace itself used, for example when
    // applying it failed partway.
    auto specs = specs_from_current(*reader);
    if (specs.empty() && parsed) specs = specs_from_workspace(*parsed, *reader);
    display_capture(std::move(reader), std::move(specs), paths);
}

// Returns false only when the user declines to replace the workspace. A missing, unreadable or
// unusable workspace returns true, and the capture is then shown without it. `parsed` is filled
// once the text has been parsed and stays empty otherwise.
bool CaptureReview::apply_embedded_workspace(const storage::AbstractReader& reader, const QStringList& paths,
                                             std::optional<Workspace>& parsed) {
    std::string json;
    try {
        // An absent workspace and an empty text are treated alike.
        json = reader.workspace_json().value_or(std::string{});
    } catch (const std::exception& e) {
        log.error(e, "Failed to apply embedded workspace");
        return true;
    }
    if (json.empty()) {
        show_box(QMessageBox::Information, QStringLiteral("No embedded workspace"),
                 QStringLiteral("This capture has no embedded workspace; its variables are added to the Variables "
                                "panel and its channels drawn by name."));
        return true;
    }
    // The capture's workspace replaces the window's: unsaved work is asked
    // about first, as before any other replacing command.
    if (!host_.confirm_replace_workspace()) return false;
    try {
        // Assigned before applying, so if a later step throws, `parsed` still holds the workspace
        // and the caller can draw curves from it.
        parsed = Workspace::from_json(json);
        const auto project = reader.project();
        // The project may be null. It is owned here and lent for this call only, so the host must
        // not keep the pointer.
        host_.apply_capture_workspace(*parsed, paths.front(), project.get());
    } catch (const std::exception& e) {
        log.error(e, "Failed to apply embedded workspace");
    }
    return true;
}

// Pairs each plotted variable with its name in the file. Derived variables are passed over, and so
// are ids the registry does not know and names the capture cannot resolve; an empty result is
// therefore an ordinary outcome. The spec carries the name the reader resolved, which is the one
// to read by.
std::vector<review::RecordedCurveSpec> CaptureReview::specs_from_current(const storage::AbstractReader& reader) const {
    std::vector<review::RecordedCurveSpec> specs;
    const ChannelRegistry* registry = host_.registry();
    if (!registry) return specs;
    for (const std::string& id : plotted_channel_ids(host_.instruments())) {
        const ChannelPtr channel = registry->channel(id);
        if (!channel || channel->is_derived()) continue;
        if (auto name = reader.resolve_channel(channel->qualified_name))
            specs.push_back({id, channel->display_name(), channel->color, *name});
    }
    return specs;
}

// Does the same job as specs_from_current but from the parsed workspace alone, without the
// registry or the instruments. Curves come out in the order of the workspace's channels, not of
// its plotted list, which serves only as a filter.
std::vector<review::RecordedCurveSpec> CaptureReview::specs_from_workspace(
    const Workspace& workspace, const storage::AbstractReader& reader) const {
    const std::set<std::string> plotted(workspace.plotted.begin(), workspace.plotted.end());
    std::vector<review::RecordedCurveSpec> specs;
    for (const WorkspaceChannel& channel : workspace.channels) {
        if (!plotted.contains(channel.id)) continue;
        const auto name = reader.resolve_channel(channel.qualified_name);
        if (!name) continue;
        // Named as a variable is (its alias, else its name without the
        // file part): the legends shorten names themselves, and keep enough
        // of the path to tell two alike names apart.
        const auto slash = channel.qualified_name.rfind('/');
        // An alias wins. Otherwise the text after the last slash is taken: "main.c/pid.gain"
        // becomes "pid.gain", and a name without a slash is used whole.
        const std::string label = !channel.alias.empty()          ? channel.alias
                                  : slash == std::string::npos ? channel.qualified_name
                                                               : channel.qualified_name.substr(slash + 1);
        specs.push_back({channel.id, label, channel.color, *name});
    }
    return specs;
}

void CaptureReview::enter_live_plot() {
    // The context goes first, so reviewed_paths is already empty when the title is updated and
    // when the instruments are handed back.
    context_.reset();
    close_review_reader();
    host_.update_title();
    const ChannelRegistry* registry = host_.registry();
    // The instruments take their members back for live data: nothing the
    // workspace stores changes.
    host_.run_quietly([&] {
        for (const auto& [instrument_id, view] : host_.instruments()) {
            InstrumentWidget* widget = instrument_widget_of(view.widget);
            if (!widget) continue;
            std::vector<MemberSpec> members;
            for (const auto& [channel_id, style] : view.record.members) {
                // A member whose variable is no longer registered is left out of the list. Without
                // a registry each instrument gets an empty list but still leaves review.
                if (const ChannelPtr channel = registry ? registry->channel(channel_id) : nullptr)
                    members.push_back({QString::fromStdString(channel_id), member_label(*channel, style), style});
            }
            leave_review(*widget, members);
        }
    });
    // Called after run_quietly has returned, so it runs outside the quiet edits and sees all the
    // instruments with their live members.
    host_.recompute_dependencies();
}

void CaptureReview::on_reload_capture() {
    if (is_reviewing()) {
        reload_review();
    } else {
        host_.reload_live();
    }
}

// Opens the same files afresh and displays them as a newly opened capture would be, with specs
// taken from the current instruments. With no gap mode given, make_reader goes by the setting, so
// a plain reload picks up a changed preference.
void CaptureReview::reload_review(std::optional<storage::GapMode> gap_mode, const QString& log_message) {
    // A copy, needed because both leaving review and displaying anew change the context the paths
    // come from.
    const QStringList paths = reviewed_paths();
    if (paths.isEmpty()) return;
    std::unique_ptr<storage::AbstractReader> reader;
    try {
        reader = make_reader(paths, gap_mode);
    } catch (const std::exception& e) {
        log.warning(e, "Cannot re-read the reviewed capture(s) {}", joined_paths(paths));
        // Files that can no longer be opened cannot stay under review, so the window returns to
        // the live plot.
        enter_live_plot();
        return;
    }
    log.info("{}", log_message.isEmpty() ? std::string("Reloading the reviewed capture") : log_message.toStdString());
    auto specs = specs_from_current(*reader);
    display_capture(std::move(reader), std::move(specs), paths);
}

// The guard also protects the dereference of the context below. Passing the context's own gap mode
// keeps the review in the mode it is shown in, whatever the setting now says.
void CaptureReview::redraw_for_new_workspace() {
    if (!is_reviewing()) return;
    reload_review(context_->gap_mode, QStringLiteral("Re-reading the reviewed capture into the opened workspace"));
}

// The reader is closed last, after the load and the detail reads that could still be using it.
void CaptureReview::shut_down() {
    stop_load();
    close_detail_reads();
    close_review_reader();
}

// Ties one instrument's id to its requests, so a shared handler can tell which instrument asked
// for detail.
ReviewDetailRelay::ReviewDetailRelay(QString instrument_id, Handler handler, QObject* parent)
    : QObject(parent), instrument_id_(std::move(instrument_id)), handler_(std::move(handler)) {}

void ReviewDetailRelay::forward(const QString& channel_id, double t_start, double t_end, int budget) {
    // An empty handler drops the request; calling it would throw.
    if (handler_) handler_(instrument_id_, channel_id, t_start, t_end, budget);
}

// The handlers capture `this`, so the review must outlive any use of the commands bound here.
void CaptureReview::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::CAPTURE_OPEN), [this] { on_open_capture(); });
    actions.attach(QLatin1String(cmd::CAPTURE_OPEN_WS), [this] { on_open_capture_ws(); });
    actions.attach(QLatin1String(cmd::CAPTURE_RELOAD), [this] { on_reload_capture(); });
}

}  // namespace kelvara::ui
