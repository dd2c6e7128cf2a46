/*
 * Checks a calculated variable's definition and converts between the names a user types and the
 * identifiers its expression stage stores. check_calc_definition() translates the text through a
 * name map, builds the processor pipeline, then tests in a fixed order, ending with a trial run on
 * made-up samples and stopping at the first failure. typed_form_of() goes the other way, from a
 * stored stage back to editable text. The remaining public functions build the name map and derive
 * the completion words and the legend from it.
 */
#include "ui/dialogs/variables/calc_definition.h"

#include "core/expr/errors.h"
#include "core/variables/channel_registry.h"
#include "processing/pipeline/processors.h"
#include "ui/common/text_convert.h"

#include <algorithm>
#include <unordered_map>

namespace kelvara::ui {
namespace {

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

std::vector<double> evenly_spaced(double from, double to, size_t n) {
    std::vector<double> out(n);
    // Both ends are included: 1 to 2 with n = 5 gives 1, 1.25, 1.5, 1.75, 2. A single point takes
    // the start value, which avoids dividing by n - 1 = 0.
    for (size_t i = 0; i < n; ++i) out[i] = n == 1 ? from : from + (to - from) * static_cast<double>(i) / static_cast<double>(n - 1);
    return out;
}

// The parser's description without its own heading.
std::string syntax_description(const std::string& what) {
    // Stripped only when it is a prefix, because the caller puts its own "Invalid syntax: " in
    // front.
    static const std::string heading = "Invalid expression: ";
    return what.rfind(heading, 0) == 0 ? what.substr(heading.size()) : what;
}

}  // namespace

// Builds the real processors and runs them once, so a stage that rejects its settings is reported
// just like an expression that fails on data. Returns the exception's text, or nothing on success.
std::optional<std::string> trial_run(const std::vector<ProcessorConfig>& pipeline,
                                     const std::vector<std::string>& identifiers, long long largest_delay) {
    // Leaves room for a few samples beyond the longest delay, within 8 to 4096: a delay of 0 gives
    // 8, 10 gives 14, and 5000 is capped at 4096.
    const size_t n = static_cast<size_t>(std::min<long long>(std::max<long long>(8, largest_delay + 4), 4096));
    const std::vector<double> t = evenly_spaced(0.0, 1.0, n);
    const std::vector<double> input = evenly_spaced(1.0, 2.0, n);
    try {
        std::vector<pipeline::ProcessorPtr> stages;
        // Non-owning pointers into the processors that stages owns. Growth of stages moves the
        // smart pointers, not the processors, so earlier entries stay valid.
        std::vector<pipeline::Processor*> chain;
        for (const ProcessorConfig& cfg : pipeline) {
            stages.push_back(pipeline::make_processor(cfg));
            chain.push_back(stages.back().get());
        }
        pipeline::InputArrays inputs;
        for (const std::string& ident : identifiers) inputs.push_back({ident, input});
        pipeline::run_chain(chain, t, std::move(inputs), input);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// The translation and pipeline are filled in before the first test, so a failed result still
// carries both. The order of the tests decides which message the user sees when several things are
// wrong.
CalcCheck check_calc_definition(const ChannelRegistry& registry, const pipeline::NameMap& names,
                                const CalcDefinition& definition) {
    CalcCheck out;
    const std::string expression = trimmed(definition.expression);
    const std::string folded = pipeline::collapse_whitespace(definition.expression);
    out.translation = pipeline::translate_expression(folded, names);
    const pipeline::Translation& tr = out.translation;

    // The "expr" and "vars" keys and the "expression" type are what typed_form_of() reads back, so
    // they have to change together. This stage goes first, ahead of the user's own stages.
    JsonValue::Array vars;
    for (const std::string& ident : tr.identifiers) vars.emplace_back(ident);
    JsonValue::Object params;
    params.insert_or_assign("expr", JsonValue(trimmed(tr.compiled)));
    params.insert_or_assign("vars", JsonValue(std::move(vars)));
    out.pipeline.push_back(ProcessorConfig{"expression", std::move(params)});
    out.pipeline.insert(out.pipeline.end(), definition.stages.begin(), definition.stages.end());

    auto fail = [&out](const QString& text) {
        out.error = text;
        return out;
    };
    if (trimmed(definition.name).empty()) return fail(QStringLiteral("Enter a name for the calculated variable."));
    if (expression.empty()) return fail(QStringLiteral("Enter an expression, e.g. `a * b`."));
    if (!tr.unknown.empty()) {
        QStringList unique;
        for (const std::string& u : tr.unknown) {
            if (!unique.contains(qtext(u))) unique << qtext(u);
        }
        return fail(QStringLiteral("Unknown variable(s): ") + unique.join(QStringLiteral(", ")));
    }
    if (const std::string problem = pipeline::delay_problem(folded, names); !problem.empty()) return fail(qtext(problem));
    pipeline::ExpressionTreePtr tree;
    try {
        tree = pipeline::parse_expression(trimmed(tr.compiled));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Invalid syntax: ") + qtext(syntax_description(e.what())));
    }
    // Has to precede the constants test: all_of is true for an empty list, so a formula without
    // inputs would otherwise get the message about constants.
    if (tr.input_ids.empty()) {
        return fail(QStringLiteral(
            "Reference at least one existing variable by name (use @name for dotted/array names, 'name' for names "
            "with spaces or symbols). `t` alone is not enough \u2014 a calculated variable is sampled whenever its "
            "inputs are."));
    }
    const bool constants_only = std::all_of(tr.input_ids.begin(), tr.input_ids.end(), [&](const std::string& id) {
        const ChannelPtr ch = registry.channel(id);
        // An id the registry cannot find counts as not constant, so it does not trigger the
        // constants message.
        return ch && ch->is_constant();
    });
    if (constants_only) {
        return fail(QStringLiteral(
            "Reference at least one acquired or calculated variable \u2014 a formula over constants alone never gets "
            "a sample. A constant on its own can be put on an instrument directly."));
    }
    if (pipeline::has_literal_division_by_zero(*tree)) return fail(QStringLiteral("Division by zero in the expression."));
    if (const auto cycle = registry.calc_inputs_error(definition.channel_id, tr.input_ids)) return fail(qtext(*cycle));
    // Comes last because it needs an expression that already parses and has known inputs.
    if (const auto failure = trial_run(out.pipeline, tr.identifiers, pipeline::max_delay(folded))) {
        return fail(QStringLiteral("Expression could not be evaluated: ") + qtext(*failure));
    }
    return out;
}

// Leaves out the channel with the excluded id, so a variable being edited is not offered as its
// own input.
pipeline::NameMap name_map_of(const ChannelRegistry& registry, const std::string& excluded) {
    pipeline::NameMap names;
    for (const ChannelPtr& ch : registry.channels()) {
        if (ch->id != excluded) names.add(ch->display_name(), ch->id);
    }
    return names;
}

// The order is plain names, reserved words, @ forms, then a quoted form for every name, so one
// variable can appear more than once. A name that equals a reserved word is skipped in the first
// group but stays reachable in quotes.
QStringList completion_words(const pipeline::NameMap& names) {
    QStringList words;
    for (const auto& [name, id] : names.entries()) {
        if (pipeline::is_plain_identifier(name) && !pipeline::is_expr_name(name)) words << qtext(name);
    }
    for (std::string_view reserved : pipeline::EXPR_NAMES) words << QString::fromLatin1(reserved.data(), static_cast<int>(reserved.size()));
    for (const auto& [name, id] : names.entries()) {
        if (pipeline::is_at_name(name)) words << QStringLiteral("@") + qtext(name);
    }
    for (const auto& [name, id] : names.entries()) words << qtext(pipeline::quoted_ref(name));
    return words;
}

QString legend_text(const pipeline::NameMap& names) {
    if (names.empty()) return QStringLiteral("No variables available \u2014 add some to the registry.");
    std::vector<std::string> forms;
    for (const auto& [name, id] : names.entries()) forms.push_back(pipeline::pretty_ref(name));
    // Sorted in the form displayed, before the cut at 12: with 15 names the first 12 are listed
    // and "(+3 more)" follows.
    std::sort(forms.begin(), forms.end());
    constexpr size_t shown = 12;
    QStringList listed;
    for (size_t i = 0; i < forms.size() && i < shown; ++i) listed << qtext(forms[i]);
    QString text = QStringLiteral("Available:  ") + listed.join(QStringLiteral(",  "));
    if (forms.size() > shown) text += QStringLiteral(",  \u2026 (+%1 more)").arg(forms.size() - shown);
    return text;
}

// Returns an empty string when the chain does not start with an expression stage holding a text.
// Display names are looked up now, so a renamed input appears under its current name.
QString typed_form_of(const Channel& channel, const ChannelRegistry& registry) {
    if (channel.processor_chain.empty() || channel.processor_chain.front().type != "expression") return {};
    const JsonValue::Object& params = channel.processor_chain.front().params;
    const JsonValue* expr = params.find("expr");
    if (!expr || !expr->is_string()) return {};
    const JsonValue* vars = params.find("vars");
    // Identifiers and input ids are matched by position, which makes sense only when both lists
    // have the same length. Otherwise the stored expression is returned untranslated.
    const bool pairs = vars && vars->is_array() && !vars->as_array().empty() &&
                       vars->as_array().size() == channel.calc_inputs.size();
    if (!pairs) return qtext(expr->as_string());
    std::unordered_map<std::string, std::string> names;
    for (size_t i = 0; i < channel.calc_inputs.size(); ++i) {
        const JsonValue& ident = vars->as_array()[i];
        if (!ident.is_string()) return qtext(expr->as_string());
        const ChannelPtr input = registry.channel(channel.calc_inputs[i]);
        // An input that no longer exists shows its stored identifier.
        names.emplace(ident.as_string(), input ? input->display_name() : ident.as_string());
    }
    return qtext(pipeline::reconstruct_expression(expr->as_string(), names));
}

}  // namespace kelvara::ui
