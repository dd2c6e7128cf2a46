/*
 * Keeps a list of fit definitions in the order they were added and tells the listeners after an
 * edit. Edits look a definition up by id, change the list and then call notify(), so a listener
 * already sees the new state. set_field() goes through update(), which holds the check for an
 * unchanged definition. to_dict() and load() carry the list to and from JSON.
 */
#include "processing/analysis/regression/regression_config.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <algorithm>
#include <exception>

namespace kelvara::analysis {

// An empty callback is dropped here and in add_listener(), because calling an empty std::function
// throws.
RegressionConfig::RegressionConfig(Listener on_change) {
    if (on_change) listeners_.push_back(std::move(on_change));
}

void RegressionConfig::add_listener(Listener listener) {
    if (listener) listeners_.push_back(std::move(listener));
}

std::vector<RegressionFit>::iterator RegressionConfig::find(const std::string& fit_id) {
    return std::find_if(fits_.begin(), fits_.end(), [&](const RegressionFit& f) { return f.fit_id == fit_id; });
}

std::optional<RegressionFit> RegressionConfig::get(const std::string& fit_id) const {
    const auto it = std::find_if(fits_.begin(), fits_.end(), [&](const RegressionFit& f) { return f.fit_id == fit_id; });
    return it == fits_.end() ? std::nullopt : std::optional<RegressionFit>(*it);
}

std::vector<RegressionFit> RegressionConfig::computable() const {
    std::vector<RegressionFit> out;
    std::copy_if(fits_.begin(), fits_.end(), std::back_inserter(out),
                 [](const RegressionFit& f) { return f.enabled && f.is_complete(); });
    return out;
}

RegressionFit RegressionConfig::add(const RegressionFit& fit) {
    fits_.push_back(fit.with_id());
    // Copied before notify(): a listener may change the list, which would leave a reference into
    // it dangling.
    const RegressionFit stored = fits_.back();
    notify();
    return stored;
}

bool RegressionConfig::remove(const std::string& fit_id) {
    const auto it = find(fit_id);
    if (it == fits_.end()) return false;
    fits_.erase(it);
    notify();
    return true;
}

bool RegressionConfig::update(const RegressionFit& fit) {
    const auto it = find(fit.fit_id);
    // An equal definition counts as no change, so a listener that writes the same value back does
    // not start another round.
    if (it == fits_.end() || *it == fit) return false;
    *it = fit;
    notify();
    return true;
}

bool RegressionConfig::set_field(const std::string& fit_id, const FitChanges& changes) {
    const auto it = find(fit_id);
    if (it == fits_.end()) return false;
    // FitChanges cannot touch the id, so update() finds the same entry again.
    return update(changes.applied_to(*it));
}

bool RegressionConfig::forget_channel(const std::string& channel_id) {
    const auto removed = std::erase_if(fits_, [&](const RegressionFit& f) {
        return f.x_channel == channel_id || f.y_channel == channel_id;
    });
    if (removed == 0) return false;
    notify();
    return true;
}

JsonValue RegressionConfig::to_dict() const {
    JsonValue::Object out;
    if (fits_.empty()) return out;
    JsonValue::Array records;
    for (const auto& fit : fits_) records.push_back(fit.to_dict());
    out.insert_or_assign("fits", std::move(records));
    return out;
}

void RegressionConfig::load(const JsonValue& data) {
    // Cleared first, so data of the wrong shape leaves the list empty instead of keeping the old
    // fits.
    fits_.clear();
    const JsonValue* records = &data;
    // Both the object to_dict() writes and a bare array of records are accepted.
    if (data.is_object()) records = data.as_object().find("fits");
    if (records == nullptr || !records->is_array()) return;
    for (const auto& record : records->as_array()) {
        if (auto fit = RegressionFit::from_dict(record)) fits_.push_back(std::move(*fit));
    }
}

void RegressionConfig::notify() const {
    static const auto log = kelvara::log::get_logger("processing.analysis.regression");
    const auto listeners = listeners_;  // a listener may add another
    for (const auto& listener : listeners) {
        try {
            // Caught per listener, so one that throws does not keep the later ones from being
            // called.
            listener();
        } catch (const std::exception& e) {
            log.log_exception(kelvara::log::Level::Debug, "regression config listener failed", describe_error_chain(e));
        } catch (...) {
            log.debug("regression config listener failed");
        }
    }
}

}  // namespace kelvara::analysis
