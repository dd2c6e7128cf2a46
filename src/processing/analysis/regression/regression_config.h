#pragma once
// The ordered fit definitions of one XY instrument, with change notification.
// A plain object used on the UI thread; every mutation tells the listeners
// once when, and only when, something changed.

#include "processing/analysis/regression/regression_fit.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::analysis {

class RegressionConfig {
public:
    using Listener = std::function<void()>;

    RegressionConfig() = default;
    explicit RegressionConfig(Listener on_change);

    void add_listener(Listener listener);

    const std::vector<RegressionFit>& fits() const { return fits_; }
    std::optional<RegressionFit> get(const std::string& fit_id) const;
    // Enabled and complete, in order: what the engine is handed.
    std::vector<RegressionFit> computable() const;

    // Appends the fit (with a fresh id when it has none) and returns it as stored.
    RegressionFit add(const RegressionFit& fit);
    bool remove(const std::string& fit_id);
    // Replaces the definition with the same id; false when none has it or it is equal.
    bool update(const RegressionFit& fit);
    bool set_field(const std::string& fit_id, const FitChanges& changes);
    // Removes every definition over that channel (as x or y); one notification.
    bool forget_channel(const std::string& channel_id);

    // {} without fits, else {"fits": [...]}.
    JsonValue to_dict() const;
    // Replaces every definition without notifying (a restore is not an edit).
    void load(const JsonValue& data);

private:
    std::vector<RegressionFit>::iterator find(const std::string& fit_id);
    void notify() const;

    std::vector<RegressionFit> fits_;
    std::vector<Listener> listeners_;
};

}  // namespace kelvara::analysis
