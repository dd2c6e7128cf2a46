/*
 * Turns the stored definition of a calculated channel into an object that can be run window after
 * window. Identifiers and constants are worked out first, because the fingerprint covers both and
 * the constructor then takes all three. Running binds the caller's spans to the identifiers and
 * hands them to the stage chain, with the first input as seed. Running state lives in the stages,
 * so windows must arrive in order unless reset is called between them.
 */
#include "processing/pipeline/calc_evaluator.h"

#include "core/expr/expression_ast.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kelvara::pipeline {

namespace {

const Channel* find_channel(const ChannelMap& channels, const std::string& id) {
    const ChannelPtr* ch = channels.find(id);
    return ch ? ch->get() : nullptr;
}

// The stored identifier list when it is usable for `count` inputs.
std::optional<std::vector<std::string>> stored_vars(const Channel& calc, size_t count) {
    // Only the first expression stage is consulted; a `vars` list on a later one has no effect
    // here.
    const auto stage = std::find_if(calc.processor_chain.begin(), calc.processor_chain.end(),
                                    [](const ProcessorConfig& s) { return s.type == "expression"; });
    if (stage == calc.processor_chain.end()) return std::nullopt;
    const JsonValue* vars = stage->params.find("vars");
    if (!vars || !vars->is_array() || vars->as_array().size() != count) return std::nullopt;
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const JsonValue& v : vars->as_array()) {
        // One bad entry rejects the whole list, so stored and derived identifiers are never mixed.
        if (!v.is_string() || v.as_string().empty() || is_reserved_word(v.as_string())) return std::nullopt;
        if (!seen.insert(v.as_string()).second) return std::nullopt;  // two inputs under one name
        out.push_back(v.as_string());
    }
    return out;
}

// Each token carries a tag and either a length or a terminator, so adjacent fields cannot run
// together: "ab","c" gives s2:abs1:c while "a","bc" gives s1:as2:bc.
class FingerprintWriter {
public:
    void text(const std::string& s) { out_ += fmt::format("s{}:{}", s.size(), s); }
    void number(double d) {
        if (std::isnan(d)) {
            out_ += "nnan;";
        } else {
            // -0.0 equals 0.0 but formats with a sign, so both are written as plain zero.
            out_ += fmt::format("n{};", d == 0.0 ? 0.0 : d);
        }
    }
    void absent() { out_ += "z"; }
    void value(const JsonValue& v) {
        switch (v.kind()) {
            case JsonValue::Kind::Null: absent(); break;
            case JsonValue::Kind::Bool: out_ += v.as_bool() ? "b1" : "b0"; break;
            case JsonValue::Kind::Int: {
                const auto i = v.as_int();
                const double d = static_cast<double>(i);
                // The range test comes first because casting a double outside the 64-bit range is
                // undefined. The round trip then detects lost precision: 3 is written as the
                // number n3;, but 9007199254740993 becomes 9007199254740992 as a double and so
                // keeps its exact digits under the i tag.
                if (d >= -9.2e18 && d <= 9.2e18 && static_cast<std::int64_t>(d) == i) {
                    number(d);
                } else {
                    out_ += fmt::format("i{};", i);
                }
                break;
            }
            case JsonValue::Kind::Double: number(v.as_double()); break;
            case JsonValue::Kind::String: text(v.as_string()); break;
            case JsonValue::Kind::Array:
                out_ += "[";
                for (const JsonValue& item : v.as_array()) value(item);
                out_ += "]";
                break;
            case JsonValue::Kind::Object: object(v.as_object()); break;
        }
    }
    void object(const JsonValue::Object& obj) {
        std::vector<const std::pair<std::string, JsonValue>*> items;
        for (const auto& item : obj) items.push_back(&item);
        // Stored key order must not matter: {"b":1,"a":2} and {"a":2,"b":1} both give
        // {s1:an2;s1:bn1;}. Array elements keep their order, which does count.
        std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
        out_ += "{";
        for (const auto* item : items) {
            text(item->first);
            value(item->second);
        }
        out_ += "}";
    }
    void open() { out_ += "("; }
    void close() { out_ += ")"; }
    // Moves the text out, so it is called once, last.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace

std::vector<std::string> input_identifiers(const Channel& calc, const ChannelMap& channels) {
    const size_t n = calc.calc_inputs.size();
    if (auto vars = stored_vars(calc, n)) return *vars;
    std::vector<std::string> taken;
    taken.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Channel* in = find_channel(channels, calc.calc_inputs[i]);
        const std::string name = in ? in->display_name() : "in" + std::to_string(i);
        // Names already given are passed along, so inputs are handled in order and each result is
        // appended before the next call.
        taken.push_back(sanitize_identifier(name, taken, i));
    }
    return taken;
}

std::vector<std::optional<double>> constant_inputs(const Channel& calc, const ChannelMap& channels) {
    std::vector<std::optional<double>> out;
    out.reserve(calc.calc_inputs.size());
    for (const auto& id : calc.calc_inputs) {
        const Channel* in = find_channel(channels, id);
        // An input the channels do not hold counts as non-constant and can therefore become the
        // grid input.
        out.push_back(in && in->is_constant() ? std::optional<double>(in->constant_value) : std::nullopt);
    }
    return out;
}

std::string definition_fingerprint(const Channel& calc, const std::vector<std::string>& identifiers,
                                   const std::vector<std::optional<double>>& constants) {
    FingerprintWriter w;
    w.text(calc.id);
    auto texts = [&](const std::vector<std::string>& list) {
        w.open();
        for (const auto& s : list) w.text(s);
        w.close();
    };
    texts(calc.calc_inputs);
    texts(identifiers);
    w.open();
    for (const ProcessorConfig& stage : calc.processor_chain) {
        w.open();
        w.text(stage.type);
        w.object(stage.params);
        w.close();
    }
    w.close();
    w.open();
    for (const auto& c : constants) {
        if (c) {
            w.number(*c);
        } else {
            // The marker keeps positions apart: absent then 2 gives (zn2;), 2 then absent gives
            // (n2;z).
            w.absent();
        }
    }
    w.close();
    return w.take();
}

CalcEvaluator::CalcEvaluator(const Channel& calc, std::vector<std::string> identifiers,
                             std::vector<std::optional<double>> constants, std::string fingerprint)
    : channel_id_(calc.id),
      name_(calc.qualified_name),
      input_ids_(calc.calc_inputs),
      identifiers_(std::move(identifiers)),
      constants_(std::move(constants)),
      fingerprint_(std::move(fingerprint)) {
    for (const ProcessorConfig& config : calc.processor_chain) {
        stages_.push_back(make_processor(config));
        stateful_ = stateful_ || stages_.back()->stateful();
        // These pointers refer to the stage objects, not to the elements of stages_, so growth of
        // that vector leaves them valid.
        stage_list_.push_back(stages_.back().get());
    }
    // The parameter has been moved from, so the member is read; the views stay empty until
    // run_into binds them.
    for (const auto& identifier : identifiers_) arrays_.push_back(InputSeries{identifier, {}});
    for (size_t i = 0; i < constants_.size(); ++i) {
        if (!constants_[i]) {
            // For constants 5, absent, absent this stops at position 1.
            grid_input_ = i;
            break;
        }
    }
}

void CalcEvaluator::reset() {
    for (auto& stage : stages_) stage->reset();
}

std::pair<std::vector<double>, std::vector<double>> CalcEvaluator::run(
    std::span<const double> t, const std::vector<std::span<const double>>& inputs) {
    std::vector<double> values;
    const size_t dropped = run_into(t, inputs, values);
    // With four timestamps and two dropped, the last two are returned.
    return {std::vector<double>(t.begin() + static_cast<std::ptrdiff_t>(dropped), t.end()), std::move(values)};
}

size_t CalcEvaluator::run_into(std::span<const double> t, std::span<const std::span<const double>> inputs,
                               std::vector<double>& out) {
    const std::span<const double> seed = inputs.empty() ? std::span<const double>() : inputs.front();
    if (inputs.size() < identifiers_.size()) {
        // Fewer inputs than identifiers: only those given are bound.
        InputArrays arrays;
        // A local list is used because arrays_ has an entry for every identifier, and the unbound
        // ones would still show views from an earlier window.
        for (size_t i = 0; i < inputs.size(); ++i) arrays.push_back(InputSeries{identifiers_[i], inputs[i]});
        return run_chain_into(stage_list_, t, arrays, seed, scratch_, out);
    }
    // There are at least as many inputs as identifiers here, so the index stays in range. The
    // views borrow the caller's memory and are replaced on the next such call.
    for (size_t i = 0; i < arrays_.size(); ++i) arrays_[i].values = inputs[i];
    return run_chain_into(stage_list_, t, arrays_, seed, scratch_, out);
}

}  // namespace kelvara::pipeline
