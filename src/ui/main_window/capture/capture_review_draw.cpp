// Capture review, the drawing side: the capture's own variables entered into
// the registry, the loaded series drawn on every instrument that shows them
// (in each instrument's own member order), and the review's origin and glued
// joins pushed to the widgets that label time.
#include "ui/main_window/capture/capture_review.h"

#include "core/elf/name_aliases.h"
#include "core/variables/channel_registry.h"
#include "processing/analysis/context.h"
#include "services/review/capture_loader.h"
#include "services/review/recorded_reads.h"
#include "shared/program/log.h"
#include "ui/dashboard/widgets/instrument_sequences.h"
#include "ui/main_window/workers.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>

#include <map>
#include <set>

namespace kelvara::ui {

namespace {
const auto capture_review_draw_log = kelvara::log::get_logger("ui.main_window");

// One curve to draw: what the file gave, or what was recomputed here.
struct LoadedCurve {
    // Fallbacks: the label and colour are used only where the instrument's own style for the
    // member leaves them empty.
    std::string label, color;
    storage::Series series;
};

// A negative address counts as missing, because the cast to unsigned would turn -1 into
// 18446744073709551615.
std::optional<std::uint64_t> capture_address(const storage::UlveroVariable& variable) {
    if (!variable.address || *variable.address < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*variable.address);
}

// The variable as the capture describes it, for a registry without its ELF
// symbol; absent (after a warning) when the capture gives no address.
std::optional<DetachedChannelSpec> detached_spec(const storage::UlveroVariable& variable) {
    const auto address = capture_address(variable);
    if (!address) {
        capture_review_draw_log.warning("Capture variable has no address: {}", variable.name);
        return std::nullopt;
    }
    DetachedChannelSpec spec;
    spec.qualified_name = variable.name;
    spec.address = *address;
    // A missing, zero or negative size becomes 4 bytes, while a recorded size of 2 stays 2.
    spec.size_bytes = variable.size_bytes && *variable.size_bytes > 0 ? *variable.size_bytes : 4;
    // A type name that is not recognised does not reject the variable; it is entered with type
    // UNKNOWN.
    spec.type = symbol_type_from_name(variable.sym_type).value_or(SymbolType::UNKNOWN);
    spec.alias = variable.alias;
    spec.color = variable.color;
    // Both numbers are needed for a bit field. If the constructor rejects them, the variable is
    // still entered, only without its bit field.
    if (variable.bit_offset && variable.bit_width) {
        try {
            spec.bitfield = BitfieldInfo(static_cast<int>(*variable.bit_offset), static_cast<int>(*variable.bit_width));
        } catch (const std::exception& e) {
            capture_review_draw_log.warning(e, "Capture variable {} has an unusable bit field", variable.name);
        }
    }
    return spec;
}

}  // namespace

// Runs in display_capture before the plotted ids are looked up in the registry, so variables
// entered here can already be found by that lookup. A variable list that cannot be read is logged
// and leaves the registry as it was, and the load goes on.
void CaptureReview::ingest_capture_variables(const storage::AbstractReader& reader) {
    std::optional<std::vector<storage::UlveroVariable>> variables;
    try {
        variables = reader.variables();
    } catch (const std::exception& e) {
        capture_review_draw_log.error(e, "Failed to read the capture's variable list");
        return;
    }
    if (!variables || variables->empty()) return;
    ChannelRegistry& registry = host_.ensure_registry();
    std::set<std::string> known;
    for (const ChannelPtr& channel : registry.channels()) known.insert(channel->qualified_name);
    int added = 0;
    for (const storage::UlveroVariable& variable : *variables) {
        // Names are compared through alias resolution rather than plain set lookup, so a variable
        // already known under another spelling is not entered a second time.
        if (elf::resolve_alias(variable.name, known)) continue;
        // Recorded before the entry is attempted, so a repeat of a variable skipped for lack of an
        // address is skipped as well, without a second warning.
        known.insert(variable.name);
        // Without a recorded type the registry is first asked to find the variable by itself; if
        // that throws, control falls through to the detached description. An entry with a type
        // goes straight there.
        if (variable.sym_type.empty()) {
            try {
                registry.add_channel(variable.name, variable.alias, std::nullopt, variable.color);
                ++added;
                continue;
            } catch (const std::exception&) {
                // Not in the loaded ELF: described from the capture below.
            }
        }
        const auto spec = detached_spec(variable);
        if (!spec) continue;
        registry.add_channel_detached(*spec);
        ++added;
    }
    // With nothing new the host is not told, which spares the Variables dock a pointless refresh.
    if (added == 0) return;
    host_.capture_variables_added(registry);
    capture_review_draw_log.info("Added {} variable(s) from the capture to the registry", added);
}

// Gathers one curve per channel id, lists every instrument member that has a curve, then draws
// them one by one. It relies on on_capture_loaded having set the context and the reader first,
// since the recomputing, the exact reads and the time origin all draw on them. A null `progress`
// is allowed.
void CaptureReview::draw_capture_series(const review::ReviewLoad& load, QProgressDialog* progress) {
    QElapsedTimer timer;
    timer.start();
    // A selection made on the samples now replaced (a spectrogram's frame)
    // names a stretch of data that is gone: it is withdrawn whoever made it,
    // before anything new is drawn or recomputed.
    analysis::analysis_context().clear();
    std::map<std::string, LoadedCurve> curves;
    // The caller has already ruled out a null series list. If an id occurs twice, the first curve
    // wins.
    for (const review::ReviewCurve& curve : *load.series)
        curves.try_emplace(curve.curve_id, LoadedCurve{curve.label, curve.color, curve.series});

    const OrderedMap<std::string, View>& instruments = host_.instruments();
    // Derived members the worker did not produce: constants and calculated
    // variables recomputed here through the review's data source.
    const ChannelRegistry* registry = host_.registry();
    // Without a registry or a source this step is skipped, and the curves the worker delivered are
    // still drawn.
    if (review::ReviewDataSource* source = registry ? data_source() : nullptr) {
        for (const std::string& id : plotted_channel_ids(instruments)) {
            const ChannelPtr channel = registry->channel(id);
            if (!channel || !channel->is_derived() || curves.contains(id)) continue;
            // Caught per channel, so one failing calculation costs only its own curve.
            try {
                auto series = source->channel_series(*channel, std::nullopt, std::nullopt, review::REVIEW_POINT_BUDGET);
                if (series && !series->is_empty())
                    curves.try_emplace(id, LoadedCurve{channel->display_name(), channel->color, std::move(*series)});
            } catch (const std::exception& e) {
                capture_review_draw_log.error(e, "Failed to recompute {} from the capture", channel->qualified_name);
            }
        }
    }

    struct Work {
        std::string instrument_id, channel_id;
    };
    // Holds copies of the ids, not pointers, because instruments may change while the event loop
    // runs. A channel shown on two instruments gives two entries here but one in `curves`.
    std::vector<Work> work;
    for (const auto& [instrument_id, view] : instruments) {
        for (const auto& [channel_id, style] : view.record.members) {
            if (curves.contains(channel_id)) work.push_back({instrument_id, channel_id});
        }
    }

    ProgressPump pump(progress, static_cast<long long>(work.size()), QStringLiteral("Drawing the recorded data…"));
    int drawn = 0;
    host_.run_quietly([&] {
        for (const Work& item : work) {
            // Looked up again each time: the pump's dialog runs the event loop.
            const View* view = instruments.find(item.instrument_id);
            InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
            const ViewStyle* member = view ? view->record.members.find(item.channel_id) : nullptr;
            // An instrument or member that has gone since the list was made is passed over, yet
            // the step below still counts it, so the progress reaches its total.
            if (widget && member) {
                const LoadedCurve& curve = curves.at(item.channel_id);
                const QString id = QString::fromStdString(item.channel_id);
                Samples times = curve.series.times;
                Samples values = review::samples_as_doubles(curve.series.values);
                const auto* flags = capability<InstrumentFlags>(*widget);
                // The exact samples replace the reduced ones only when the read succeeds;
                // otherwise the widget gets what the load brought.
                if (flags && flags->needs_exact_review()) {
                    if (auto exact = exact_review_series(id, std::nullopt, std::nullopt)) {
                        times = exact->times;
                        values = review::samples_as_doubles(exact->values);
                    }
                }
                if (auto* display = capability<ReviewDisplay>(*widget)) {
                    apply_review_origin(view->widget);
                    // A copy, so that filling in the fallback colour does not write into the
                    // instrument's record.
                    ViewStyle style = *member;
                    if (style.color.empty()) style.color = curve.color;
                    const QString label = QString::fromStdString(style.label.empty() ? curve.label : style.label);
                    // A curve without an entry here is still drawn, with no metadata passed.
                    const auto meta = load.metas.find(item.channel_id);
                    display->show_static(id, label, style, times, values,
                                         meta == load.metas.end() ? std::nullopt
                                                                  : std::optional<review::ReviewSeriesMeta>(meta->second));
                    ++drawn;
                } else {
                    // A widget without recorded drawing shows the last number.
                    if (show_last_finite_sample(*widget, id, times, values)) ++drawn;
                }
            }
            // Kept last in the body: it may run the event loop, after which the view and widget
            // pointers above must not be used.
            pump.step();
        }
    });
    pump.finish();
    capture_review_draw_log.info("Drew {} recorded series in {:.2f}s", drawn,
                                 static_cast<double>(timer.nsecsElapsed()) / 1e9);
    // Old measurements are dropped before the widgets below are told to recompute from the new
    // samples.
    host_.samples_replaced();
    for (const auto& [instrument_id, view] : instruments) {
        if (InstrumentWidget* widget = instrument_widget_of(view.widget)) {
            if (auto* recompute = capability<RecomputeControl>(*widget)) recompute->schedule_recompute();
        }
    }
    // Review stays on even with nothing drawn, which is what lets a variable dragged in afterwards
    // be read from the file.
    if (drawn == 0) {
        if (progress) progress->close();
        show_box(QMessageBox::Information, QStringLiteral("Nothing drawn yet"),
                 QStringLiteral("No recorded channel matched a variable on an instrument.\n\nDrag a variable from "
                                "the Variables panel onto a plot — while a capture is open, its curve is read "
                                "straight from the file."));
    } else if (progress) {
        progress->setLabelText(QStringLiteral("Finishing…"));
    }
}

// Hands over the wall-clock time of the axis's zero: with t0 = 1000, a sample at 2.5 was taken at
// 1002.5.
void CaptureReview::apply_review_origin(QWidget* widget) {
    if (!is_reviewing()) return;
    InstrumentWidget* instrument = instrument_widget_of(widget);
    if (!instrument) return;
    if (auto* axis = capability<ReviewTimeAxis>(*instrument)) axis->set_time_origin(context_->t0);
}

// Joins are already relative to t0, so one at 1012 with t0 = 1000 arrives as 12. An empty list is
// pushed too, which replaces joins left from an earlier capture.
void CaptureReview::apply_review_boundaries() {
    const std::vector<double> boundaries = context_ ? context_->boundaries : std::vector<double>{};
    for (const auto& [instrument_id, view] : host_.instruments()) {
        if (InstrumentWidget* widget = instrument_widget_of(view.widget)) {
            if (auto* axis = capability<ReviewTimeAxis>(*widget)) axis->set_capture_boundaries(boundaries);
        }
    }
}

}  // namespace kelvara::ui
