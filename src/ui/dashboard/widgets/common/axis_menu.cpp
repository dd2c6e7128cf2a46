/*
 * Builds the axis context menu, runs it and acts on the one entry chosen. Each entry is stored
 * with a handler, and the handler runs only after the menu has closed. The range entry opens a
 * dialog whose checked result goes to the request's on_range callback. Menu and dialog are both
 * run through one shared set of hooks, which can be swapped for a limited time.
 */
#include "ui/dashboard/widgets/common/axis_menu.h"

#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/plot_axes.h"

#include <QActionGroup>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

// The hooks are built on first use and shared by the whole program. Code outside gets a const
// view, so replacing them goes through ScopedAxisMenuHooks.
AxisMenuHooks& hooks() {
    static AxisMenuHooks h{[](QMenu& menu, const QPoint& at) { return menu.exec(at); },
                           [](QDialog& dialog) { return dialog.exec(); }};
    return h;
}

QDoubleSpinBox* make_field(double value, bool positive_only) {
    auto* box = new QDoubleSpinBox();
    // Decimals come first because the spin box rounds its range and value to them. At the default
    // of two decimals the positive minimum of 1e-6 would round to zero.
    box->setDecimals(6);
    box->setRange(positive_only ? RANGE_DIALOG_POSITIVE_MIN : -RANGE_DIALOG_LIMIT, RANGE_DIALOG_LIMIT);
    box->setMinimumWidth(160);
    // The field can differ from the value passed in: on a positive-only axis, 0 shows as 0.000001.
    box->setValue(std::clamp(value, box->minimum(), box->maximum()));
    return box;
}

}  // namespace

const AxisMenuHooks& axis_menu_hooks() { return hooks(); }

// Saves the complete set before replacing members, so the destructor restores both hooks even if
// just one was given.
ScopedAxisMenuHooks::ScopedAxisMenuHooks(const AxisMenuHooks& replacement) : saved_(hooks()) {
    if (replacement.run_menu) hooks().run_menu = replacement.run_menu;
    if (replacement.run_dialog) hooks().run_dialog = replacement.run_dialog;
}

// Restores what was current at construction, so nested replacements must end in reverse order.
ScopedAxisMenuHooks::~ScopedAxisMenuHooks() { hooks() = saved_; }

AxisRangeDialog::AxisRangeDialog(char axis, double min, double max, const QString& unit, bool positive_only,
                                 QWidget* parent)
    : QDialog(parent) {
    const QString letter = QString(QChar::fromLatin1(axis)).toUpper();
    setWindowTitle(QStringLiteral("Set %1 Range").arg(letter));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    auto* form = new QFormLayout();
    const QString suffix = unit.isEmpty() ? QString() : QStringLiteral(" (") + unit + QStringLiteral(")");
    min_ = make_field(min, positive_only);
    max_ = make_field(max, positive_only);
    form->addRow(QStringLiteral("Min") + suffix, min_);
    form->addRow(QStringLiteral("Max") + suffix, max_);
    layout->addLayout(form);
    error_ = new QLabel();
    layout->addWidget(error_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Ok leads to the overridden accept(), which can refuse the input and keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &AxisRangeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AxisRangeDialog::reject);
    layout->addWidget(buttons);
}

std::pair<double, double> AxisRangeDialog::result_range() const { return {min_->value(), max_->value()}; }

QString AxisRangeDialog::error_text() const { return error_->text(); }

// The ends must lie at least MIN_SPAN apart. Otherwise the message appears and returning without
// QDialog::accept leaves the dialog open for correction.
void AxisRangeDialog::accept() {
    if (max_->value() - min_->value() < MIN_SPAN) {
        error_->setText(QStringLiteral("Max must be greater than min."));
        return;
    }
    QDialog::accept();
}

void show_axis_menu(const QPoint& global_pos, const AxisMenuRequest& req) {
    QMenu menu(req.parent);
    // Pairs each action with its work, to be looked up once the menu returns.
    std::vector<std::pair<QAction*, std::function<void()>>> handlers;
    // Adds one exclusive group of checkable entries. Values and labels are read at the same index,
    // so labels must be at least as long as values. If current matches no value, no entry starts
    // out checked.
    auto add_choices = [&](const auto& values, const auto& labels, const AxisChoice& choice) {
        auto* group = new QActionGroup(&menu);
        group->setExclusive(true);
        for (std::size_t i = 0; i < values.size(); ++i) {
            QAction* a = menu.addAction(qtext(labels[i]));
            a->setCheckable(true);
            a->setChecked(qtext(values[i]) == choice.current);
            group->addAction(a);
            const QString value = qtext(values[i]);
            handlers.emplace_back(a, [cb = choice.callback, value]() {
                if (cb) cb(value);
            });
        }
    };
    if (req.formats) add_choices(TIME_FORMATS, TIME_FORMAT_LABELS, *req.formats);
    if (req.scale) {
        if (req.formats) menu.addSeparator();
        static constexpr std::array<std::string_view, 2> scale_labels{"Linear", "Logarithmic"};
        add_choices(Y_SCALES, scale_labels, *req.scale);
    }
    if (req.formats || req.scale) menu.addSeparator();
    const QString letter = QString(QChar::fromLatin1(req.axis)).toUpper();
    QAction* range_action = menu.addAction(QStringLiteral("Set %1 Range\u2026").arg(letter));
    // Capturing req by reference works because the handlers are destroyed before this function
    // returns. A cancelled dialog changes nothing.
    handlers.emplace_back(range_action, [&req]() {
        AxisRangeDialog dialog(req.axis, req.current_range.first, req.current_range.second, req.unit,
                               req.positive_only, req.parent);
        if (hooks().run_dialog(dialog) == QDialog::Accepted && req.on_range) {
            const auto [lo, hi] = dialog.result_range();
            req.on_range(lo, hi);
        }
    });
    // A menu closed without a choice returns null, which matches no stored action, so no handler
    // runs.
    QAction* chosen = hooks().run_menu(menu, global_pos);
    for (auto& [action, handler] : handlers)
        if (action == chosen) {
            handler();
            break;
        }
}

// Prefills a request with the axis's present range and a callback that applies a new one. The
// callback holds the plot by reference, so the plot must outlive the request and its copies. The
// log flag is used for both reading and applying, which keeps the two conversions consistent.
AxisMenuRequest plot_range_request(plot::PlotWidget& plot, char axis, QWidget* parent, bool log) {
    AxisMenuRequest request;
    request.axis = axis;
    request.current_range = view_range(plot, axis, log);
    request.positive_only = log;
    request.parent = parent;
    request.on_range = [&plot, axis, log](double lo, double hi) { apply_range(plot, axis, lo, hi, log); };
    return request;
}

}  // namespace kelvara::ui
