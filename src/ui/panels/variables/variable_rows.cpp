/*
 * Flattens registry channels into plain rows of display texts and sort keys. read_variable_rows()
 * takes the channel map once and hands the same map to formula_of(), so the input names inside a
 * formula agree with the names the rows show.
 */
#include "ui/panels/variables/variable_rows.h"

#include "core/variables/channel_registry.h"
#include "shared/text/number_format.h"
#include "ui/common/text_convert.h"
#include "ui/panels/variables/formula_text.h"
#include "ui/panels/variables/symbol_labels.h"

namespace kelvara::ui {
namespace {

// The formula of a calculated variable: its compiled expression with each
// identifier replaced by its input's current name, or the stored text when
// the identifiers do not pair up with the inputs.
QString formula_of(const Channel& ch, const ChannelMap& channels) {
    // Only the first processor in the chain is looked at, and it must be an expression.
    if (ch.processor_chain.empty() || ch.processor_chain.front().type != "expression") return {};
    const JsonValue::Object& params = ch.processor_chain.front().params;
    const JsonValue* expr = params.find("expr");
    if (!expr || !expr->is_string() || expr->as_string().empty()) return {};
    const QString text = qtext(expr->as_string());
    const JsonValue* vars = params.find("vars");
    // vars and calc_inputs pair up by position, so with differing counts no substitution is
    // attempted and the stored text is returned.
    if (!vars || !vars->is_array() || vars->as_array().empty() || vars->as_array().size() != ch.calc_inputs.size()) {
        return text;
    }
    QHash<QString, QString> names;
    for (std::size_t i = 0; i < ch.calc_inputs.size(); ++i) {
        const JsonValue& ident = vars->as_array()[i];
        if (!ident.is_string()) return text;
        const std::string& input = ch.calc_inputs[i];
        // An input that is not in the map appears under its raw id.
        const ChannelPtr* found = channels.find(input);
        names.insert(qtext(ident.as_string()), qtext(found ? (*found)->display_name() : input));
    }
    return reconstruct_expression(text, names);
}

}  // namespace

std::vector<VariableRow> read_variable_rows(const ChannelRegistry* registry) {
    std::vector<VariableRow> rows;
    if (!registry) return rows;
    const ChannelMap channels = registry->channel_map();
    rows.reserve(channels.size());
    for (const auto& [id, ptr] : channels) {
        const Channel& ch = *ptr;
        VariableRow row;
        row.id = qtext(id);
        row.kind = qtext(ch.kind);
        row.qualified_name = qtext(ch.qualified_name);
        row.display_name = qtext(ch.display_name());
        row.has_alias = !ch.alias.empty();
        row.hidden = ch.hidden;
        row.active = ch.active;
        row.user_defined = ch.user_defined;
        if (ch.source) {
            const ElfSymbol& sym = ch.source->symbol;
            row.address_text = address_text(sym.address);
            // The key is a double, exact for addresses up to 2^53.
            row.address_key = static_cast<double>(sym.address);
            row.size_key = size_sort_key(sym);
            // A derived channel with a source keeps its address text and sort keys but leaves the
            // type and size texts empty.
            if (!ch.is_derived()) {
                row.type_text = type_label(sym);
                row.size_text = size_label(sym);
            }
        }
        if (ch.is_calculated()) {
            const auto status = registry->calc_status(id);
            // The dock takes an empty calc_error as ready, so the reason is filled in only on
            // failure.
            if (!status.ok()) row.calc_error = qtext(status.reason);
            row.formula = formula_of(ch, channels);
        } else if (ch.is_constant()) {
            row.constant_text = qtext(format_number(ch.constant_value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kelvara::ui
