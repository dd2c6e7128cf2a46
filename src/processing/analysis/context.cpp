/*
 * Holds the one selection that analysis views share and tells listeners when it changes. A view
 * publishes through select or clear, both of which return early when nothing changes and otherwise
 * call notify, which passes the context itself to each listener. Listeners are registered under a
 * key, either plainly or tied to a QObject whose destruction ends the registration. No locking is
 * done, so calls must not overlap between threads.
 */
#include "processing/analysis/context.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelvara::analysis {
namespace {

const log::Logger& logger() {
    static const auto instance = log::get_logger("processing.analysis.context");
    return instance;
}

}  // namespace

bool AnalysisSelection::operator==(const AnalysisSelection& o) const {
    return signal_id == o.signal_id && source_instrument == o.source_instrument && label == o.label &&
           time_range == o.time_range && time == o.time && time_origin == o.time_origin &&
           frequency == o.frequency && index == o.index && payload == o.payload;
}

// A frequency or payload alone does not count: without a signal and a time or range, select treats
// the selection as none.
bool AnalysisSelection::is_empty() const { return signal_id.empty() || (!time_range && !time); }

bool AnalysisSelection::matches(const std::string& id) const { return !id.empty() && id == signal_id; }

std::optional<double> AnalysisSelection::duration() const {
    if (!time_range) return std::nullopt;
    return std::fabs(time_range->second - time_range->first);
}

std::optional<std::pair<double, double>> AnalysisSelection::range_on(std::optional<double> origin) const {
    if (!time_range) return std::nullopt;
    if (!origin || !time_origin) return time_range;
    // Moves times from the selection's origin to the caller's while keeping the same instant. With
    // a time origin of 100 and a requested origin of 90 the shift is 10, so 2 to 5 becomes 12 to
    // 15. If either origin is unknown, the times are returned unshifted.
    const double shift = *time_origin - *origin;
    return std::make_pair(time_range->first + shift, time_range->second + shift);
}

std::optional<double> AnalysisSelection::time_on(std::optional<double> origin) const {
    if (!time) return std::nullopt;
    if (!origin || !time_origin) return time;
    return *time + (*time_origin - *origin);
}

AnalysisSelection AnalysisSelection::without_payload() const {
    AnalysisSelection copy = *this;
    copy.payload.reset();
    return copy;
}

void AnalysisContext::add_listener(Key key, Callback callback) {
    if (!callback) return;
    auto same = [&](const Listener& l) { return l.key == key; };
    // The first registration under a key wins; a second one is ignored together with its callback.
    if (std::any_of(listeners_.begin(), listeners_.end(), same)) return;
    listeners_.push_back(Listener{key, std::move(callback), false, {}});
}

void AnalysisContext::add_listener(QObject* receiver, const void* tag, Callback callback) {
    if (!callback || receiver == nullptr) return;
    const Key key{receiver, tag};
    auto same = [&](const Listener& l) { return l.key == key && (!l.weak || !l.receiver.isNull()); };
    if (std::any_of(listeners_.begin(), listeners_.end(), same)) return;
    // A dead registration under a reused address is replaced.
    std::erase_if(listeners_, [&](const Listener& l) { return l.key == key; });
    listeners_.push_back(Listener{key, std::move(callback), true, QPointer<QObject>(receiver)});
}

void AnalysisContext::remove_listener(Key key) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.key == key; });
}

std::optional<AnalysisSelection> AnalysisContext::selection_for(const std::string& signal_id) const {
    if (selection_ && selection_->matches(signal_id)) return selection_;
    return std::nullopt;
}

void AnalysisContext::select(std::optional<AnalysisSelection> selection) {
    if (selection && selection->is_empty()) selection.reset();
    // Publishing an equal selection calls nobody, which also ends the loop when a listener
    // publishes back what it has just received. Empty selections were reduced to none above, so
    // clearing twice is silent too.
    if (selection == selection_) return;
    selection_ = std::move(selection);
    notify();
}

void AnalysisContext::clear(const std::optional<std::string>& owner) {
    if (!selection_) return;
    // A caller that names itself as owner can clear only its own selection, not one another
    // instrument has published since. Without an owner, whatever is selected goes.
    if (owner && selection_->source_instrument != *owner) return;
    selection_.reset();
    notify();
}

void AnalysisContext::notify() {
    // Over a copy: a listener may publish again or unsubscribe while called.
    const auto snapshot = listeners_;
    for (const auto& l : snapshot) {
        if (l.weak && l.receiver.isNull()) {
            // This changes listeners_, not the snapshot being walked, so the loop and the
            // reference l stay valid.
            remove_listener(l.key);
            continue;
        }
        // A listener removed by an earlier one in this round is not called.
        auto still = std::find_if(listeners_.begin(), listeners_.end(),
                                  [&](const Listener& x) { return x.key == l.key; });
        if (still == listeners_.end()) continue;
        try {
            // A listener may call select here, which runs a full inner round. The outer round then
            // goes on, and since the context is passed rather than a copy of the selection, the
            // remaining listeners see the newest one again, not a stale one. An exception is
            // caught per listener, so one failure does not keep the others from being called.
            l.callback(*this);
        } catch (const ListenerGone&) {
            logger().debug("dropping a listener whose widget is gone");
            remove_listener(l.key);
        } catch (const std::exception& e) {
            logger().log_exception(log::Level::Error, "analysis context listener failed", describe_error_chain(e));
        } catch (...) {
            logger().log_exception(log::Level::Error, "analysis context listener failed", "unknown error");
        }
    }
}

AnalysisContext& analysis_context() {
    // Allocated once and never deleted, so objects destroyed late in program exit can still
    // unsubscribe from it.
    static AnalysisContext* instance = new AnalysisContext;
    return *instance;
}

}  // namespace kelvara::analysis
