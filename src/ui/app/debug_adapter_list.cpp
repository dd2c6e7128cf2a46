/*
 * Collects debug adapters from two places, the settings and the command line, into the one list
 * the program offers. Start-up parses the arguments and stores the result as the session list,
 * which lives in memory for the process; effective_debug_adapters then lays that list over the
 * stored one each time it is called. Problems are returned as text, not thrown, so the caller
 * decides how to show them.
 */
#include "ui/app/debug_adapter_list.h"

#include "shared/program/log.h"
#include "shared/threading/thread_contract.h"
#include "ui/app/app_settings.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelvara::ui {
namespace {

std::vector<DebugAdapter>& session_list() {
    static std::vector<DebugAdapter> adapters;
    return adapters;
}

}  // namespace

CommandLineAdapters read_command_line_adapters(const QStringList& arguments) {
    CommandLineAdapters out;
    const QString option = QString::fromLatin1(DEBUG_ADAPTER_OPTION);
    const QString with_value = option + QLatin1Char('=');
    // With "--debug-adapter a.json --debug-adapter=b.json", the first form takes the next argument
    // as its file and steps over it; the second cuts the file from the text after the equals sign.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString file;
        if (arguments[i] == option) {
            if (i + 1 >= arguments.size()) {
                out.problems.push_back(fmt::format("{} needs the path of a debug adapter file", DEBUG_ADAPTER_OPTION));
                break;
            }
            file = arguments[++i];
        } else if (arguments[i].startsWith(with_value)) {
            file = arguments[i].mid(with_value.size());
        } else {
            continue;
        }
        try {
            DebugAdapter adapter = read_debug_adapter_file(file.toStdString());
            // The first adapter with an id wins. Only files that were read count, so an id from a
            // file that failed does not block a later one.
            const bool repeated = std::any_of(out.adapters.begin(), out.adapters.end(),
                                              [&adapter](const DebugAdapter& a) { return a.id == adapter.id; });
            if (repeated) {
                out.problems.push_back(fmt::format("{}: the adapter id '{}' was given by an earlier {} option",
                                                   file.toStdString(), adapter.id, DEBUG_ADAPTER_OPTION));
                continue;
            }
            out.adapters.push_back(std::move(adapter));
        } catch (const std::exception& e) {
            // Caught per option, so one bad file does not keep the others from being listed.
            out.problems.push_back(e.what());
        }
    }
    return out;
}

// Replaces the whole list; an empty vector clears it.
void set_session_debug_adapters(std::vector<DebugAdapter> adapters) {
    assert_ui_thread();
    session_list() = std::move(adapters);
}

// Refers to the live list, so its contents change with the next set_session_debug_adapters.
const std::vector<DebugAdapter>& session_debug_adapters() { return session_list(); }

std::vector<DebugAdapter> effective_debug_adapters() {
    std::vector<DebugAdapter> adapters = app_settings::debug_adapters();
    for (const DebugAdapter& extra : session_list()) {
        // Stored A, B and session B, C give A, session B, C: a replacement keeps the stored
        // position, a new id goes to the end.
        const auto same = std::find_if(adapters.begin(), adapters.end(),
                                       [&extra](const DebugAdapter& a) { return a.id == extra.id; });
        if (same == adapters.end()) {
            adapters.push_back(extra);
        } else {
            log::get_logger("ui.debug_adapters")
                .warning("The command line's debug adapter {} replaces the stored one for this run", extra.id);
            *same = extra;
        }
    }
    return adapters;
}

}  // namespace kelvara::ui
