// Capture review: recorded captures drawn on the window's instruments in
// place of live data. This part holds the capture commands, the load with
// its progress dialog and worker thread, leaving review, re-reading, and the
// names of the reviewed files.
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "core/storage/factory.h"
#include "shared/log.h"
#include "ui/action_registry.h"
#include "ui/app_settings.h"
#include "ui/capture_loader.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/capture_review.h"
#include "ui/modal_seams.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>

#include <set>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

const QString CAPTURE_MENU = QStringLiteral("&Capture");

std::string joined_paths(const QStringList& paths) { return paths.join(QStringLiteral(", ")).toStdString(); }

void close_reader(storage::AbstractReader& reader) {
    try {
        reader.close();
    } catch (const std::exception& e) {
        log.error("Failed to close capture: {}", e.what());
    }
}

}  // namespace

CaptureReviewState& MainWindow::review_state() {
    if (!review_) review_.reset(new CaptureReviewState);
    return *review_;
}

bool MainWindow::is_reviewing() const { return review_ && review_->context.has_value(); }

QStringList MainWindow::reviewed_capture_paths() const {
    return is_reviewing() ? review_->context->paths : QStringList{};
}

std::optional<QString> MainWindow::current_capture_path() const {
    const QStringList reviewed = reviewed_capture_paths();
    if (!reviewed.isEmpty()) return reviewed.front();
    return session_capture_path();
}

std::vector<double> MainWindow::review_boundaries() const {
    return is_reviewing() ? review_->context->boundaries : std::vector<double>{};
}

void MainWindow::register_capture_actions() {
    const auto add = [this](const char* id, const char* text, const char* tip, std::function<void()> callback) {
        ActionSpec spec;
        spec.id = QString::fromLatin1(id);
        spec.text = QString::fromUtf8(text);
        spec.tip = QString::fromUtf8(tip);
        spec.menu = CAPTURE_MENU;
        spec.group = QStringLiteral("idle");
        spec.callback = std::move(callback);
        actions_->register_action(spec);
    };
    add("capture.open", "Open Capture(s)…", "Load capture file(s) into the current plots",
        [this] { on_open_capture(); });
    add("capture.open_ws", "Open Capture (with its workspace)…",
        "Load a capture and restore the workspace it was recorded with", [this] { on_open_capture_ws(); });
    add("capture.reload", "Reload",
        "Recompute and redraw everything on screen — from the reviewed file(s), or this session's own recording "
        "otherwise",
        [this] { on_reload_capture(); });
    register_capture_folder_actions();
}

QStringList MainWindow::ask_capture_files() {
    const QString title = QStringLiteral("Open Capture(s)");
    const QString filter = QStringLiteral("Capture files (*.hdf5);;All files (*)");
    const QString start = capture_browse_dir();
    const QStringList paths = seams_.review.ask_capture_files
                                  ? seams_.review.ask_capture_files(this, title, start, filter)
                                  : QFileDialog::getOpenFileNames(this, title, start, filter);
    if (!paths.isEmpty()) app_settings::set_last_capture_open_dir(QFileInfo(paths.front()).absolutePath());
    return paths;
}

std::unique_ptr<storage::AbstractReader> MainWindow::make_reader(const QStringList& paths,
                                                                 std::optional<storage::GapMode> gap_mode) {
    const storage::GapMode mode =
        gap_mode.value_or(storage::gap_mode_from_name(app_settings::capture_gap_mode().toStdString())
                              .value_or(storage::GAP_REAL));
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths) files.emplace_back(path.toStdString());
    auto reader = seams_.review.open_captures ? seams_.review.open_captures(files, mode)
                                              : storage::open_captures(files, mode);
    if (!reader) throw std::runtime_error("no reader could be made for the capture");
    return reader;
}

std::unique_ptr<storage::AbstractReader> MainWindow::open_chosen_captures(const QStringList& paths) {
    try {
        return make_reader(paths);
    } catch (const std::exception& e) {
        log.error("Failed to open capture(s) {}: {}", joined_paths(paths), e.what());
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Open capture failed"), QString::fromUtf8(e.what()),
                        QMessageBox::Ok, this);
        modal_hooks().run_dialog(box);
        return nullptr;
    }
}

void MainWindow::on_open_capture() {
    const QStringList paths = ask_capture_files();
    if (paths.isEmpty()) return;
    auto reader = open_chosen_captures(paths);
    if (!reader) return;
    auto specs = specs_from_current(*reader);
    display_capture(std::move(reader), std::move(specs), paths);
}

void MainWindow::on_open_capture_ws() {
    const QStringList paths = ask_capture_files();
    if (paths.isEmpty()) return;
    auto reader = open_chosen_captures(paths);
    if (!reader) return;
    std::optional<Workspace> parsed;
    apply_embedded_workspace(*reader, paths, parsed);
    auto specs = specs_from_current(*reader);
    if (specs.empty() && parsed) specs = specs_from_workspace(*parsed, *reader);
    display_capture(std::move(reader), std::move(specs), paths);
}

void MainWindow::apply_embedded_workspace(const storage::AbstractReader& reader, const QStringList& paths,
                                          std::optional<Workspace>& parsed) {
    std::string json;
    try {
        json = reader.workspace_json().value_or(std::string{});
    } catch (const std::exception& e) {
        log.error("Failed to apply embedded workspace: {}", e.what());
        return;
    }
    if (json.empty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("No embedded workspace"),
                        QStringLiteral("This capture has no embedded workspace; its variables are added to the "
                                       "Variables panel and its channels drawn by name."),
                        QMessageBox::Ok, this);
        modal_hooks().run_dialog(box);
        return;
    }
    try {
        parsed = Workspace::from_json(json);
        apply_workspace(*parsed);
        // A recording of the earlier application brings its project: the
        // workspace is named after the first file until it is saved.
        const auto project = reader.project();
        document_->set_path(std::nullopt);
        document_->set_imported_name(project ? QFileInfo(paths.front()).completeBaseName() : QString());
        set_modified(false);
        update_title();
        if (project) document_->report_ulvero_import(paths.front(), *project);
    } catch (const std::exception& e) {
        log.error("Failed to apply embedded workspace: {}", e.what());
    }
}

std::vector<std::string> MainWindow::plotted_channel_ids() const {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto& [instrument_id, view] : instruments_) {
        for (const auto& [channel_id, style] : view.record.members) {
            if (seen.insert(channel_id).second) ids.push_back(channel_id);
        }
    }
    return ids;
}

std::vector<review::RecordedCurveSpec> MainWindow::specs_from_current(const storage::AbstractReader& reader) const {
    std::vector<review::RecordedCurveSpec> specs;
    for (const std::string& id : plotted_channel_ids()) {
        const ChannelPtr channel = registry_->channel(id);
        if (!channel || channel->is_derived()) continue;
        if (auto name = reader.resolve_channel(channel->qualified_name))
            specs.push_back({id, channel->display_name(), channel->color, *name});
    }
    return specs;
}

std::vector<review::RecordedCurveSpec> MainWindow::specs_from_workspace(const Workspace& workspace,
                                                                        const storage::AbstractReader& reader) const {
    const std::set<std::string> plotted(workspace.plotted.begin(), workspace.plotted.end());
    std::vector<review::RecordedCurveSpec> specs;
    for (const WorkspaceChannel& channel : workspace.channels) {
        if (!plotted.contains(channel.id)) continue;
        const auto name = reader.resolve_channel(channel.qualified_name);
        if (!name) continue;
        const auto dot = channel.qualified_name.rfind('.');
        const std::string label = !channel.alias.empty()        ? channel.alias
                                  : dot == std::string::npos ? channel.qualified_name
                                                             : channel.qualified_name.substr(dot + 1);
        specs.push_back({channel.id, label, channel.color, *name});
    }
    return specs;
}

void MainWindow::display_capture(std::unique_ptr<storage::AbstractReader> reader,
                                 std::vector<review::RecordedCurveSpec> specs, const QStringList& paths) {
    CaptureReviewState& state = review_state();
    if (state.load) {
        close_reader(*reader);
        return;
    }
    state.context.reset();
    close_review_reader();
    state.launched_paths = paths;
    ingest_capture_variables(*reader);

    std::vector<review::CalcCurveSpec> calc_specs;
    bool derived_member = false;
    for (const std::string& id : plotted_channel_ids()) {
        const ChannelPtr channel = registry_->channel(id);
        if (!channel || !channel->is_derived()) continue;
        derived_member = true;
        if (channel->is_calculated()) calc_specs.push_back({id, channel->display_name(), channel->color, *channel});
    }
    std::vector<std::string> listed;
    try {
        listed = reader->list_channels();
    } catch (const std::exception& e) {
        log.error("Failed to list the capture's channels: {}", e.what());
    }
    if (specs.empty() && !derived_member && listed.empty()) {
        close_reader(*reader);
        update_title();
        QMessageBox box(QMessageBox::Information, QStringLiteral("Nothing to show"),
                        QStringLiteral("This capture holds no recorded channels."), QMessageBox::Ok, this);
        modal_hooks().run_dialog(box);
        return;
    }

    const auto curves = static_cast<std::int64_t>(specs.size() + calc_specs.size());
    auto* dialog = new QProgressDialog(QStringLiteral("Reading capture…"), QStringLiteral("Cancel"), 0,
                                       static_cast<int>(curves), this);
    dialog->setObjectName(QStringLiteral("capture_load_progress"));
    dialog->setWindowTitle(QStringLiteral("Loading capture"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);

    auto load = std::make_unique<CaptureLoad>();
    auto* thread = new QThread();
    thread->setObjectName(QStringLiteral("CaptureLoad"));
    auto* worker = new review::CaptureReadWorker(*reader, std::move(specs), std::move(calc_specs), registry_.get(),
                                                 review::plan_review_budget(curves));
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &review::CaptureReadWorker::run);
    connect(worker, &review::CaptureReadWorker::progress, this, &MainWindow::on_capture_progress);
    connect(worker, &review::CaptureReadWorker::finished, this, &MainWindow::on_capture_loaded);
    connect(worker, &review::CaptureReadWorker::error, this, &MainWindow::on_capture_load_error);
    connect(worker, &review::CaptureReadWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(worker, &review::CaptureReadWorker::error, thread, &QThread::quit, Qt::DirectConnection);
    // Cancel sets the worker's flag at once: the worker's own thread is busy
    // reading and would see a queued call only after the load.
    QPointer<review::CaptureReadWorker> target(worker);
    load->cancel_wiring = connect(dialog, &QProgressDialog::canceled, dialog, [target] {
        if (target) target->cancel();
    });
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    load->thread = thread;
    load->worker = worker;
    load->dialog = dialog;
    load->reader = std::move(reader);
    state.load = std::move(load);
    dialog->setValue(0);
    dialog->show();
    thread->start();
}

void MainWindow::on_capture_progress(int done, int total, const QString& label) {
    if (!review_ || !review_->load) return;
    QProgressDialog* dialog = review_->load->dialog;
    if (!dialog) return;
    if (!label.isEmpty())
        dialog->setLabelText(QStringLiteral("Reading %1  (%2/%3)").arg(label).arg(done).arg(total));
    dialog->setMaximum(total);
    // Last: on a modal dialog this runs the event loop, which may end the load.
    dialog->setValue(done);
}

void MainWindow::on_capture_loaded(const std::shared_ptr<const review::ReviewLoad>& load) {
    if (!review_ || !review_->load) return;
    CaptureReviewState& state = *review_;
    state.load->detach_cancel();
    if (!load || !load->series) {
        log.info("Capture load cancelled");
        end_capture_load();
        return;
    }
    std::unique_ptr<storage::AbstractReader> reader = std::move(state.load->reader);
    ReviewContext context;
    context.paths = state.launched_paths;
    context.t0 = load->t0;
    context.gap_mode = reader->gap_mode().value_or(storage::GAP_REAL);
    if (context.gap_mode == storage::GAP_GLUED) {
        if (const auto joins = reader->boundaries()) {
            for (double at : *joins) context.boundaries.push_back(at - load->t0);
        }
    }
    state.context = std::move(context);
    state.reader = std::move(reader);
    begin_review_reads(load->t0);
    update_title();
    draw_capture_series(*load, state.load ? state.load->dialog.data() : nullptr);
    apply_review_boundaries();
    end_capture_load();
}

void MainWindow::on_capture_load_error(const QString& message) {
    if (!review_ || !review_->load) return;
    review_->load->detach_cancel();
    end_capture_load();
    log.error("Capture load failed: {}", message.toStdString());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Load capture failed"), message, QMessageBox::Ok, this);
    modal_hooks().run_dialog(box);
}

// Last step of every load: the dialog closed, a reader not taken over by the
// review closed, the load context gone, availability re-judged.
void MainWindow::end_capture_load() {
    if (!review_ || !review_->load) return;
    std::unique_ptr<CaptureLoad> load = std::move(review_->load);
    if (load->dialog) {
        load->dialog->close();
        load->dialog->deleteLater();
    }
    if (load->reader) close_reader(*load->reader);
    recompute_dependencies();
    update_title();
}

void MainWindow::stop_capture_load() {
    if (review_) review_->stop_load();
}

void MainWindow::enter_live_plot() {
    if (review_) review_->context.reset();
    close_review_reader();
    update_title();
    for (auto& [instrument_id, view] : instruments_) {
        auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
        if (!widget) continue;
        widget->exit_review();
        if (!registry_) continue;
        for (const auto& [channel_id, style] : view.record.members) {
            const ChannelPtr channel = registry_->channel(channel_id);
            if (!channel) continue;
            widget->add_channel(QString::fromStdString(channel_id), member_label(*channel, style), style);
        }
    }
    recompute_dependencies();
}

void MainWindow::on_reload_capture() {
    if (is_reviewing()) {
        reload_review();
    } else {
        reload_live_calcs();
    }
}

void MainWindow::reload_review(std::optional<storage::GapMode> gap_mode, const QString& log_message) {
    const QStringList paths = reviewed_capture_paths();
    if (paths.isEmpty()) return;
    std::unique_ptr<storage::AbstractReader> reader;
    try {
        reader = make_reader(paths, gap_mode);
    } catch (const std::exception& e) {
        log.warning("Cannot re-read the reviewed capture(s) {}: {}", joined_paths(paths), e.what());
        enter_live_plot();
        return;
    }
    log.info("{}", log_message.isEmpty() ? std::string("Reloading the reviewed capture") : log_message.toStdString());
    auto specs = specs_from_current(*reader);
    display_capture(std::move(reader), std::move(specs), paths);
}

void MainWindow::redraw_review_for_new_workspace() {
    if (!is_reviewing()) return;
    reload_review(review_->context->gap_mode,
                  QStringLiteral("Re-reading the reviewed capture into the opened workspace"));
}

}  // namespace kelvara::ui
