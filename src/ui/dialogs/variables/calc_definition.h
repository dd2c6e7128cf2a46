#pragma once
// The checks a calculated variable's definition passes before its dialog
// accepts it, in their order (the first failure is the one shown), the trial
// run of the whole stage chain, and the helpers that build the dialog's view
// of the registry.
#include "core/expr/typed_form.h"
#include "shared/records/channel.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

// The id asked about for a variable that does not exist yet.
inline constexpr const char* NEW_CALC_ID = "<new>";

struct CalcDefinition {
    std::string name;        // as typed
    std::string expression;  // typed form, as typed
    std::vector<ProcessorConfig> stages;  // the transform rows, in order
    std::string channel_id = NEW_CALC_ID;
};

struct CalcCheck {
    QString error;  // empty when the definition is valid
    pipeline::Translation translation;
    // The expression stage followed by the transform stages.
    std::vector<ProcessorConfig> pipeline;
    bool valid() const { return error.isEmpty(); }
};

CalcCheck check_calc_definition(const ChannelRegistry& registry, const pipeline::NameMap& names,
                                const CalcDefinition& definition);

// Builds and runs the stages over a synthetic window sized by the largest
// delay; the failure's text, or absent.
std::optional<std::string> trial_run(const std::vector<ProcessorConfig>& pipeline,
                                     const std::vector<std::string>& identifiers, long long largest_delay);

// Every registry channel except `excluded`, by display name.
pipeline::NameMap name_map_of(const ChannelRegistry& registry, const std::string& excluded);
// The completion words: bare names, the language's names, "@" names and quoted names.
QStringList completion_words(const pipeline::NameMap& names);
// "Available:  a,  b, …" or the note that there is nothing to reference.
QString legend_text(const pipeline::NameMap& names);
// The typed form of a stored calculated variable (its first stage an expression).
QString typed_form_of(const Channel& channel, const ChannelRegistry& registry);

}  // namespace kelvara::ui
