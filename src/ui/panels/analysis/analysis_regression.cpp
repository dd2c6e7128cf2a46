/*
 * Keeps a table of editable fit definitions and a table of computed results in step with the
 * selected plot. An edit goes through write_field into the plot's own config and then emits
 * refresh_requested; the view never calls refresh itself, so its owner must answer that signal. A
 * refresh collects samples through the source, solves them inline or on the pool, and ends in
 * handle_results, which fills the results table and hands the curves to the plot. The updating_
 * flag separates changes made by code from changes made by the user, and in_flight_ holds back
 * further passes while a worker runs.
 */
#include "ui/panels/analysis/analysis_regression.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/xy_plot/xy_analysis_target.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace kelvara::ui {

using analysis::AnalysisRange;
using analysis::FitType;
using analysis::RegressionFit;

namespace {

const auto regression_log = kelvara::log::get_logger("ui.panels.analysis.regression");

// The order must match the header labels given to the fits table, and X_SOURCE to SCOPE must stay
// contiguous because the constructor loops over them. ENABLED also carries the fit id in its user
// data.
enum Column { ENABLED = 0, X_SOURCE, Y_SOURCE, FIT_TYPE, SCOPE };

// Inserts commas from the right, so positions still to be visited do not shift. For 1234567 the
// insertions fall at 4 and then 1, giving 1,234,567. The sign is put back last so that it does not
// count as a digit.
QString grouped(std::int64_t value) {
    QString digits = QString::number(value < 0 ? -value : value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

QLabel* header_label(const QString& text, const QString& tooltip) {
    auto* label = new QLabel(text);
    label->setToolTip(tooltip);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Switching off the edit triggers blocks text editing only; check boxes and embedded combo boxes
// still respond.
QTreeWidget* flat_table(const QStringList& columns) {
    auto* table = new QTreeWidget;
    table->setColumnCount(static_cast<int>(columns.size()));
    table->setHeaderLabels(columns);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

}  // namespace

RegressionView::RegressionView(QWidget* parent)
    : QWidget(parent), mailbox_(std::make_shared<analysis::detail::ResultMailbox>()) {
    setObjectName(QStringLiteral("regression_view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    auto* empty = new QLabel(NO_TARGET_TEXT);
    empty->setObjectName(QStringLiteral("regression_no_target"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setEnabled(false);
    // This label must be added first: set_target selects page 0 for no target and page 1 for the
    // tables.
    stack_->addWidget(empty);

    auto* splitter = new QSplitter(Qt::Vertical);
    auto* upper = new QWidget;
    auto* up = new QVBoxLayout(upper);
    up->setContentsMargins(0, 0, 0, 0);
    up->addWidget(header_label(QStringLiteral("Fits"),
                               QStringLiteral("Each row is one independent fit. Add the same pair twice with different "
                                              "fit types to compare them, or with different scopes to compare "
                                              "operating regions.")));
    fits_ = flat_table({QStringLiteral("Enabled"), QStringLiteral("X Source"), QStringLiteral("Y Source"),
                        QStringLiteral("Fit Type"), QStringLiteral("Scope")});
    fits_->setObjectName(QStringLiteral("regression_fits"));
    fits_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fits_->headerItem()->setToolTip(
        ENABLED, QStringLiteral("Whether this fit is computed and drawn. A disabled fit costs no computation and keeps "
                                "its definition."));
    fits_->headerItem()->setToolTip(SCOPE, QStringLiteral("Which samples this fit is computed over"));
    fits_->header()->setStretchLastSection(false);
    fits_->header()->setSectionResizeMode(ENABLED, QHeaderView::ResizeToContents);
    for (int c = X_SOURCE; c <= SCOPE; ++c) fits_->header()->setSectionResizeMode(c, QHeaderView::Stretch);
    up->addWidget(fits_, 1);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(QStringLiteral("Add fit"));
    add_->setToolTip(QStringLiteral("Add a fit over this plot's variables"));
    remove_ = new QPushButton(QStringLiteral("Remove"));
    remove_->setToolTip(QStringLiteral("Remove the selected fits"));
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    up->addLayout(buttons);
    splitter->addWidget(upper);

    auto* lower = new QWidget;
    auto* low = new QVBoxLayout(lower);
    low->setContentsMargins(0, 0, 0, 0);
    low->addWidget(header_label(QStringLiteral("Results"),
                                QStringLiteral("The computed model for each enabled fit. Recomputed as the data or the "
                                               "analysed region changes.")));
    results_ = flat_table({QStringLiteral("Fit"), QStringLiteral("Equation"), QStringLiteral("R²"),
                           QStringLiteral("Samples")});
    results_->setObjectName(QStringLiteral("regression_results"));
    results_->header()->setStretchLastSection(false);
    results_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    results_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    results_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    results_->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    low->addWidget(results_, 1);
    splitter->addWidget(lower);
    // The splitter shares out its real height in proportion to these values, so 1 and 1 give equal
    // halves.
    splitter->setSizes({1, 1});
    stack_->addWidget(splitter);
    stack_->setCurrentIndex(0);

    connect(add_, &QPushButton::clicked, this, &RegressionView::add_fit);
    connect(remove_, &QPushButton::clicked, this, &RegressionView::remove_selected);
    // itemChanged also fires when add_row sets the check state of an item already in the table.
    // The updating_ test keeps such changes from being written back to the plot as user edits.
    connect(fits_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column != ENABLED || updating_) return;
        analysis::FitChanges changes;
        changes.enabled = item->checkState(ENABLED) == Qt::Checked;
        write_field(item->data(ENABLED, Qt::UserRole).toString(), changes);
    });
}

// A worker may outlive the view. It holds only a weak reference to the mailbox, so once the last
// strong one is gone its lock fails and the result is dropped.
RegressionView::~RegressionView() {
    mailbox_->close();
    for (const auto& link : links_) disconnect(link);
}

// XYAnalysisTarget is an interface beside QWidget, so this needs a run-time cross cast; a null
// widget gives false.
bool RegressionView::supports(QWidget* widget) { return widget && dynamic_cast<XYAnalysisTarget*>(widget); }

// Returns null without a target or after the plot was destroyed, since target_ is a QPointer. The
// config lives inside the plot, so callers fetch it anew for each operation instead of keeping the
// pointer.
analysis::RegressionConfig* RegressionView::config() const {
    auto* plot = target_ ? dynamic_cast<XYAnalysisTarget*>(target_.data()) : nullptr;
    return plot ? &plot->regression_config() : nullptr;
}

void RegressionView::set_target(QWidget* widget) {
    // A destroyed plot turns target_ into null by itself while source_ is still set. A call with
    // null must then go on to drop the source and switch the page, so the early return for null
    // also requires that no source is left.
    if (widget == target_.data() && (widget != nullptr || !source_)) return;
    // The old plot is cleaned up while target_ still points to it; a plot that is already
    // destroyed is skipped.
    if (auto* old = target_ ? dynamic_cast<XYAnalysisTarget*>(target_.data()) : nullptr) old->clear_regression_curves();
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    if (supports(widget)) {
        target_ = widget;
        source_ = std::make_shared<XYPlotAnalysisSource>(widget);
    } else {
        target_ = nullptr;
        source_.reset();
    }
    // A result still computing belongs to the old target.
    engine_.supersede();
    // This must come before rebuild_fits_table, because members() asks the source only when the
    // list is empty and would otherwise offer the old plot's variables.
    members_.clear();
    if (target_) {
        // Another kind of widget may implement XYAnalysisTarget and still be a valid target, but
        // it gets no change signals here.
        if (auto* xy = qobject_cast<XYPlotWidget*>(target_.data())) {
            links_.push_back(connect(xy, &XYPlotWidget::regressions_changed, this, &RegressionView::on_regressions_changed));
            links_.push_back(connect(xy, &XYPlotWidget::view_range_changed, this, &RegressionView::on_view_range_changed));
        }
    }
    stack_->setCurrentIndex(target_ ? 1 : 0);
    rebuild_fits_table();
    results_->clear();
}

// ---- the pass ------------------------------------------------------------------------

analysis::RegressionEngine::Results RegressionView::solve(const analysis::RegressionRequest& request) const {
    // Serves the inline path only. The pool job takes its own copy of the solver because it must
    // not touch the view.
    return solver_ ? solver_(request) : analysis::RegressionEngine::run(request);
}

// Runs one pass, or does nothing without a source. With force_sync the pass is solved before the
// call returns, whatever its size and even if a worker is still running.
void RegressionView::refresh(bool force_sync) {
    if (!source_) return;
    // The variables are compared on each pass, and the table is rebuilt only on a difference,
    // since a rebuild throws away the selection and the cell widgets.
    if (std::vector<analysis::AnalysisSignal> listed = source_->signal_list(); listed != members_) {
        members_ = std::move(listed);
        rebuild_fits_table();
    }
    analysis::RegressionConfig* cfg = config();
    const std::vector<RegressionFit> fits = cfg ? cfg->computable() : std::vector<RegressionFit>{};
    // At most one worker pass; checked before collecting, since a collect
    // supersedes the running request and its results would never be shown.
    if (in_flight_ && !force_sync) {
        // Asking again instead of just returning keeps the newer data from being forgotten: the
        // request repeats until the worker's result has arrived.
        emit refresh_requested();
        return;
    }
    analysis::RegressionRequest request = engine_.collect(source_, fits);
    // With nothing to solve, the tables and curves are still redrawn from what the engine has
    // cached, so removed or disabled fits disappear from the results.
    if (request.empty()) {
        apply_results(fits);
        return;
    }
    // The limit applies to the sum over all collected fits: 49,999 samples are solved inline,
    // 50,000 go to the pool unless force_sync is set.
    if (force_sync || request.total_samples() < ASYNC_SAMPLE_THRESHOLD) {
        analysis::RegressionEngine::Results results;
        try {
            results = solve(request);
        } catch (const std::exception& e) {
            // After a failure results stays empty and still goes to handle_results, so both
            // outcomes end the same way.
            regression_log.log_exception(log::Level::Error, "Regression computation failed", describe_error_chain(e));
        }
        handle_results(request, results);
        return;
    }
    in_flight_ = true;
    // The worker and the closure it posts share one immutable request; the closure needs it again
    // to tell whether the result is still current.
    auto shared = std::make_shared<const analysis::RegressionRequest>(std::move(request));
    std::weak_ptr<analysis::detail::ResultMailbox> mailbox = mailbox_;
    // The worker only carries this pointer along. It is tested and used inside the posted closure,
    // never during the solve.
    QPointer<RegressionView> self(this);
    // Copied on the UI thread, so a later set_solver does not affect a job that has already
    // started.
    Solver solver = solver_ ? solver_ : Solver(&analysis::RegressionEngine::run);
    QThreadPool::globalInstance()->start([shared, mailbox, self, solver] {
        auto results = std::make_shared<analysis::RegressionEngine::Results>();
        try {
            *results = solver(*shared);
        } catch (const std::exception& e) {
            regression_log.log_exception(log::Level::Error, "Regression computation failed", describe_error_chain(e));
        } catch (...) {
            // Exceptions of other types must be caught too, because the post below has to happen:
            // in_flight_ would otherwise stay set and later unforced refreshes would only ask
            // again.
            regression_log.log_exception(log::Level::Error, "Regression computation failed", "unknown error");
        }
        if (auto box = mailbox.lock()) {
            box->post([self, shared, results] {
                if (self) self->handle_results(*shared, *results);
            });
        }
    });
}

// The common end of inline and pooled passes. The flag is cleared before the staleness check,
// because a superseded result also means that its worker has finished. The fits are read again
// since the user may have edited them during the solve.
void RegressionView::handle_results(const analysis::RegressionRequest& request,
                                    const analysis::RegressionEngine::Results& results) {
    in_flight_ = false;
    if (!engine_.is_current(request)) return;
    analysis::RegressionConfig* cfg = config();
    const std::vector<RegressionFit> fits = cfg ? cfg->computable() : std::vector<RegressionFit>{};
    engine_.apply(request, results, fits);
    render_results(fits);
    push_curves();
}

// Redraws from cached results without handing the engine anything new.
void RegressionView::apply_results(const std::vector<RegressionFit>& fits) {
    render_results(fits);
    push_curves();
}

// Builds one row per given fit, in the given order. It reads the engine's stored results, so they
// must be applied before this runs.
void RegressionView::render_results(const std::vector<RegressionFit>& fits) {
    results_->clear();
    const analysis::FitGeometries geometry = source_ ? source_->geometry() : analysis::FitGeometries{};
    // A channel without an entry in the geometry is shown by its raw id.
    const auto label_of = [&](const std::string& id) {
        const auto found = geometry.find(id);
        return found != geometry.end() ? found->second.label : id;
    };
    for (const RegressionFit& fit : fits) {
        const analysis::RegressionResult& result = engine_.result(fit.fit_id);
        const QString name = QString::fromStdString(analysis::fit_label(label_of(fit.y_channel), fit.fit_type));
        const QString equation = QString::fromStdString(result.equation());
        auto* row = new QTreeWidgetItem(results_);
        row->setText(0, name);
        row->setToolTip(0, name + QStringLiteral(" — ") + QString::fromStdString(label_of(fit.y_channel)) +
                               QStringLiteral(" against ") + QString::fromStdString(label_of(fit.x_channel)) +
                               QStringLiteral(", over ") + qtext(analysis::range_label(fit.scope)).toLower());
        row->setText(1, equation.isEmpty() ? QStringLiteral("--") : equation);
        row->setToolTip(1, equation);
        row->setText(2, QString::fromStdString(analysis::format_r_squared(result.r_squared)));
        row->setToolTip(2, QStringLiteral("Coefficient of determination — the share of the measured variance the "
                                          "model explains (1.000 is exact)"));
        // A fit without samples shows dashes instead of 0; 12500 shows as 12,500.
        row->setText(3, result.n_samples == 0 ? QStringLiteral("--") : grouped(result.n_samples));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
}

// Unlike the results table, this passes all defined fits, disabled ones included, together with
// the cached results, and leaves the choice of curves to resolve_regression_curves.
void RegressionView::push_curves() {
    auto* plot = target_ ? dynamic_cast<XYAnalysisTarget*>(target_.data()) : nullptr;
    analysis::RegressionConfig* cfg = config();
    if (!plot || !source_ || !cfg) return;
    plot->show_regression_curves(
        analysis::resolve_regression_curves(cfg->fits(), engine_.cached_results(), source_->geometry()));
}

// ---- the plot's signals --------------------------------------------------------------

void RegressionView::on_regressions_changed() {
    // A notification that arrives during write_field stems from the view's own edit. Rebuilding
    // then would delete the combo box whose signal is still being handled, and write_field asks
    // for the refresh itself.
    if (updating_) return;
    rebuild_fits_table();
    emit refresh_requested();
}

// Panning or zooming matters only to fits over the visible range, so one such computable fit is
// enough to ask for a pass and the loop stops there.
void RegressionView::on_view_range_changed() {
    analysis::RegressionConfig* cfg = config();
    if (!cfg) return;
    for (const RegressionFit& fit : cfg->computable()) {
        if (fit.scope == AnalysisRange::Visible) {
            emit refresh_requested();
            return;
        }
    }
}

// ---- the fits table ------------------------------------------------------------------

const std::vector<analysis::AnalysisSignal>& RegressionView::members() {
    // Filled on first use after set_target has emptied it. A list that comes back empty is asked
    // for again on the next call.
    if (members_.empty() && source_) members_ = source_->signal_list();
    return members_;
}

void RegressionView::rebuild_fits_table() {
    // The earlier value is restored at the end instead of false, so a guard already set by a
    // caller survives the rebuild.
    const bool was = updating_;
    updating_ = true;
    fits_->clear();
    if (analysis::RegressionConfig* cfg = config()) {
        for (const RegressionFit& fit : cfg->fits()) add_row(fit);
    }
    // A fit needs two different variables, so adding is possible from two members upward.
    add_->setEnabled(members().size() >= 2);
    remove_->setEnabled(true);
    updating_ = was;
}

// Gives null for a row that does not exist and for the ENABLED column, which holds a check box and
// no widget.
QComboBox* RegressionView::cell_list(int row, int column) const {
    QTreeWidgetItem* item = fits_->topLevelItem(row);
    return item ? qobject_cast<QComboBox*>(fits_->itemWidget(item, column)) : nullptr;
}

// The handlers below capture the fit's id, not its row, so they still reach the right fit when
// rows have been added or removed above it.
void RegressionView::add_row(const RegressionFit& fit) {
    const QString fit_id = QString::fromStdString(fit.fit_id);
    auto* item = new QTreeWidgetItem(fits_);
    item->setData(ENABLED, Qt::UserRole, fit_id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ENABLED, fit.enabled ? Qt::Checked : Qt::Unchecked);

    const auto source_list = [&](const std::string& current, bool is_x) {
        auto* list = new QComboBox;
        list->setToolTip(QStringLiteral("Which variable supplies this axis of the fit"));
        bool found = false;
        for (const auto& m : members()) {
            list->addItem(QString::fromStdString(m.label), QString::fromStdString(m.channel_id));
            if (m.channel_id == current) found = true;
        }
        // A fit may name a variable that has left the plot. With members c1 and c2 and a current
        // c9, a third entry is added and selected at index 2; without it the list would fall back
        // to c1 and misstate the fit.
        if (!current.empty() && !found)
            list->addItem(QString::fromStdString(current) + QStringLiteral(" (not on this plot)"),
                          QString::fromStdString(current));
        const int at = list->findData(QString::fromStdString(current));
        list->setCurrentIndex(at >= 0 ? at : 0);
        // Connected after the initial selection, so filling the list does not count as an edit.
        // The handler sets just the one axis, leaving the other fields of the change untouched.
        connect(list, &QComboBox::currentIndexChanged, this, [this, list, fit_id, is_x](int index) {
            if (index < 0) return;
            analysis::FitChanges changes;
            (is_x ? changes.x_channel : changes.y_channel) = list->itemData(index).toString().toStdString();
            write_field(fit_id, changes);
        });
        return list;
    };
    fits_->setItemWidget(item, X_SOURCE, source_list(fit.x_channel, true));
    fits_->setItemWidget(item, Y_SOURCE, source_list(fit.y_channel, false));

    auto* types = new QComboBox;
    types->setToolTip(QStringLiteral("The model fitted to the paired samples"));
    for (FitType type : analysis::FIT_TYPES) {
        types->addItem(qtext(analysis::fit_type_label(type)), static_cast<int>(type));
        types->setItemData(types->count() - 1, qtext(analysis::fit_type_tooltip(type)), Qt::ToolTipRole);
    }
    // The entry is found by its stored enum value, so the order of FIT_TYPES may change freely.
    types->setCurrentIndex(types->findData(static_cast<int>(fit.fit_type)));
    connect(types, &QComboBox::currentIndexChanged, this, [this, types, fit_id](int index) {
        if (index < 0) return;
        analysis::FitChanges changes;
        changes.fit_type = static_cast<FitType>(types->itemData(index).toInt());
        write_field(fit_id, changes);
    });
    fits_->setItemWidget(item, FIT_TYPE, types);

    auto* scopes = new QComboBox;
    scopes->setToolTip(QStringLiteral("Which samples this fit is computed over"));
    for (AnalysisRange kind : analysis::ANALYSIS_RANGES) {
        // Skipped ranges make the list index differ from the enum value, which is why the handler
        // reads the item data instead of the index.
        if (source_ && !source_->supports(kind)) continue;
        scopes->addItem(qtext(analysis::range_label(kind)), static_cast<int>(kind));
        scopes->setItemData(scopes->count() - 1, qtext(analysis::range_tooltip(kind)), Qt::ToolTipRole);
    }
    const int at = scopes->findData(static_cast<int>(fit.scope));
    scopes->setCurrentIndex(at >= 0 ? at : 0);
    connect(scopes, &QComboBox::currentIndexChanged, this, [this, scopes, fit_id](int index) {
        if (index < 0) return;
        analysis::FitChanges changes;
        changes.scope = static_cast<AnalysisRange>(scopes->itemData(index).toInt());
        write_field(fit_id, changes);
    });
    fits_->setItemWidget(item, SCOPE, scopes);
}

// The single way for table edits to reach the plot. updating_ is held during set_field to mute
// notifications it causes, and released before the refresh is requested. An edit that changes
// nothing keeps the cached result and starts no pass.
void RegressionView::write_field(const QString& fit_id, const analysis::FitChanges& changes) {
    if (updating_) return;
    analysis::RegressionConfig* cfg = config();
    if (!cfg) return;
    updating_ = true;
    const bool changed = cfg->set_field(fit_id.toStdString(), changes);
    updating_ = false;
    if (!changed) return;
    engine_.forget(fit_id.toStdString());
    emit refresh_requested();
}

// Takes the source's default x, or the first member if there is none, and the first member with
// another id as y. With members a, b and c, x = a gives y = b, while x = b gives y = a. The new
// row is left to on_regressions_changed.
void RegressionView::add_fit() {
    const auto& listed = members();
    analysis::RegressionConfig* cfg = config();
    if (listed.size() < 2 || !source_ || !cfg) return;
    std::string x = source_->default_x_channel();
    if (x.empty()) x = listed.front().channel_id;
    std::string y = listed.front().channel_id;
    for (const auto& m : listed) {
        if (m.channel_id != x) {
            y = m.channel_id;
            break;
        }
    }
    RegressionFit fit;
    fit.x_channel = x;
    fit.y_channel = y;
    cfg->add(fit);
}

void RegressionView::remove_selected() {
    analysis::RegressionConfig* cfg = config();
    if (!cfg) return;
    // The ids are copied out before anything is removed, because a removal can lead to a table
    // rebuild that deletes the selected items.
    std::vector<std::string> ids;
    for (QTreeWidgetItem* item : fits_->selectedItems())
        ids.push_back(item->data(ENABLED, Qt::UserRole).toString().toStdString());
    for (const std::string& id : ids) {
        engine_.forget(id);
        cfg->remove(id);
    }
}

}  // namespace kelvara::ui
