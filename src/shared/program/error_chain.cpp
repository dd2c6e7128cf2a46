/*
 * Turns an exception and its causes into a list of type names and texts, or into one log line.
 * Each add_level call records one exception and returns its cause, and follow repeats this until
 * there is no cause or the limit is reached. The levels hold copied strings, so a chain stays
 * valid after the exceptions are gone.
 */
#include "shared/program/error_chain.h"

#include "shared/program/errors.h"
#include "shared/program/kind_named.h"

#include <boost/core/demangle.hpp>

#include <cxxabi.h>

#include <typeinfo>

namespace kelvara {
namespace {

// The name after its last scope outside template arguments:
// "std::_Nested_exception<kelvara::Error>" gives "_Nested_exception<kelvara::Error>".
std::string unqualified(const std::string& name) {
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>') --depth;
        // Only a "::" outside angle brackets moves the start: in "a::B<c::D>" the first sets it to
        // 3, the second is met at depth 1, and "B<c::D>" remains.
        if (depth == 0 && name.compare(i, 2, "::") == 0) start = i + 2;
    }
    return name.substr(start);
}

std::exception_ptr cause_of(const std::exception& error) {
    // An explicit cause wins over a nested one; an Error without a cause still falls through to
    // the nested check.
    if (const auto* own = dynamic_cast<const Error*>(&error); own && own->cause()) return own->cause();
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) return nested->nested_ptr();
    return nullptr;
}

// Appends error's level and returns its cause.
std::exception_ptr add_level(std::vector<ErrorLevel>& chain, const std::exception& error) {
    chain.push_back({boost::core::demangle(typeid(error).name()), error.what()});
    return cause_of(error);
}

// Appends the level of the thrown object and returns its cause.
std::exception_ptr add_level(std::vector<ErrorLevel>& chain, const std::exception_ptr& error) {
    // An exception_ptr can be examined only by rethrowing it. It must not be null here, which
    // follow checks before each call.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return add_level(chain, e);
    } catch (...) {
        // Valid only inside the handler, and null for a foreign exception. A thrown int gives the
        // kind "int" with no text, and the chain ends there.
        const std::type_info* type = abi::__cxa_current_exception_type();
        chain.push_back({type ? boost::core::demangle(type->name()) : std::string("unknown exception"), {}});
    }
    return nullptr;
}

// The limit counts the levels already in chain, including one added before the call.
void follow(std::vector<ErrorLevel>& chain, std::exception_ptr cause) {
    while (cause && chain.size() < MAX_ERROR_CHAIN) cause = add_level(chain, cause);
}

std::string joined(const std::vector<ErrorLevel>& chain) {
    std::string line;
    for (const ErrorLevel& level : chain) {
        const std::string text = level.text.empty() ? unqualified(level.kind) : level.text;
        if (line.empty()) {
            // The search covers the whole line so far, not just the previous level, so a text
            // repeated further down the chain is also left out.
            line = text;
        } else if (line.find(text) == std::string::npos) {
            line += ": " + text;
        }
    }
    return line;
}

}  // namespace

std::vector<ErrorLevel> error_chain(const std::exception& error) {
    std::vector<ErrorLevel> chain;
    follow(chain, add_level(chain, error));
    return chain;
}

// A null pointer gives an empty chain, and so an empty description.
std::vector<ErrorLevel> error_chain(const std::exception_ptr& error) {
    std::vector<ErrorLevel> chain;
    follow(chain, error);
    return chain;
}

std::string describe_error_chain(const std::exception& error) { return joined(error_chain(error)); }

std::string describe_error_chain(const std::exception_ptr& error) { return joined(error_chain(error)); }

std::string exception_kind_name(const std::exception& e) {
    if (const auto* named = dynamic_cast<const KindNamed*>(&e)) {
        // An empty kind_name falls back to the type name.
        if (auto kind = named->kind_name(); !kind.empty()) return kind;
    }
    return unqualified(boost::core::demangle(typeid(e).name()));
}

}  // namespace kelvara
