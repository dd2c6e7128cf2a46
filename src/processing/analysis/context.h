#pragma once
// The analysis context: one application-wide record of the stretch of a
// signal the user is examining right now. Any instrument may publish a
// selection and any instrument may observe it; instruments never reference
// each other. UI thread only; listeners run synchronously inside select()
// and clear().

#include "shared/program/errors.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::analysis {

// One selection. Every field but signal_id is optional: a publisher fills
// what it knows and a consumer uses what it understands.
struct AnalysisSelection {
    std::string signal_id;
    std::string source_instrument;  // opaque owner token of the publisher
    std::string label;
    std::optional<std::pair<double, double>> time_range;
    std::optional<double> time;
    std::optional<double> time_origin;  // wall-clock epoch (s) of the axis' zero
    std::optional<double> frequency;
    std::optional<long long> index;
    // A result the publisher already computed; compared by identity.
    std::shared_ptr<const void> payload;

    bool operator==(const AnalysisSelection& other) const;

    bool is_empty() const;
    bool matches(const std::string& id) const;
    std::optional<double> duration() const;
    std::optional<std::pair<double, double>> range_on(std::optional<double> origin) const;
    std::optional<double> time_on(std::optional<double> origin) const;
    AnalysisSelection without_payload() const;
};

inline const AnalysisSelection EMPTY_SELECTION{};

// Thrown by a listener whose widget is already gone: the context drops it.
class ListenerGone : public Error {
public:
    using Error::Error;
};

class AnalysisContext {
public:
    using Callback = std::function<void(AnalysisContext&)>;

    // A listener is identified by a key: the object it belongs to and a tag
    // telling apart several callbacks of one object (e.g. the address of a
    // static or a member-function name). Registering an equal key twice does
    // nothing.
    struct Key {
        const void* object = nullptr;
        const void* tag = nullptr;
        bool operator==(const Key&) const = default;
    };

    AnalysisContext() = default;
    AnalysisContext(const AnalysisContext&) = delete;
    AnalysisContext& operator=(const AnalysisContext&) = delete;

    // Held strongly (a free function or closure identified by key).
    void add_listener(Key key, Callback callback);
    // Held weakly: the registration does not keep `receiver` alive; once it
    // is destroyed the listener is skipped and removed.
    void add_listener(QObject* receiver, const void* tag, Callback callback);
    void remove_listener(Key key);
    void remove_listener(QObject* receiver, const void* tag) { remove_listener(Key{receiver, tag}); }

    const std::optional<AnalysisSelection>& selection() const { return selection_; }
    bool has_selection() const { return selection_.has_value(); }
    std::optional<AnalysisSelection> selection_for(const std::string& signal_id) const;

    // Publishes; absent (or an empty selection) clears. An equal selection
    // changes nothing and notifies nobody.
    void select(std::optional<AnalysisSelection> selection);
    // Withdraws the selection; with an owner, only the selection that owner
    // published.
    void clear(const std::optional<std::string>& owner = std::nullopt);

    size_t listener_count() const { return listeners_.size(); }

private:
    struct Listener {
        Key key;
        Callback callback;
        bool weak = false;
        QPointer<QObject> receiver;
    };
    void notify();

    std::optional<AnalysisSelection> selection_;
    std::vector<Listener> listeners_;
};

// The process-wide context, created on first use.
AnalysisContext& analysis_context();

}  // namespace kelvara::analysis
