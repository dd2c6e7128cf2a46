/*
 * Turns DWARF producer strings, which hold a compiler name followed by its command-line flags,
 * into a BuildFlags summary. reduce_producers narrows the list to strings that carry build flags,
 * parses the longest of them, and separately reports the optimization levels when they disagree.
 * Parsing splits the string into words once, and each field is then picked from those words, the
 * first match winning. describe_core turns the parsed result into a short line for display.
 */
#include "core/elf/info.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>

namespace kelvara::elf {
namespace {

// A white-space separated word of a producer and where it ends.
struct Token {
    std::string_view text;
    // Offset just past the word in the full text, which lets compiler_of cut the original string
    // with its spacing intact.
    std::size_t end = 0;
};

// The tokens are views into text, so the string behind it must outlive them.
std::vector<Token> tokens_of(std::string_view text) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        // Trailing white space leaves start at the end of the text. Skipping that case keeps
        // tokens non-empty, which compiler_of relies on when it reads text[0].
        if (i > start) {
            out.push_back({text.substr(start, i - start), i});
        }
    }
    return out;
}

bool all_of_chars(std::string_view text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// The first standalone flag that is one of `choices`.
std::optional<std::string> first_flag(const std::vector<Token>& tokens, std::initializer_list<std::string_view> choices) {
    for (const Token& t : tokens) {
        if (std::find(choices.begin(), choices.end(), t.text) != choices.end()) {
            return std::string(t.text);
        }
    }
    return std::nullopt;
}

std::optional<std::string> optimization_of(const std::vector<Token>& tokens) {
    return first_flag(tokens, {"-O0", "-O1", "-O2", "-O3", "-Os", "-Og", "-Oz", "-Ofast"});
}

// The value after "-mcpu=" and the like, from a word that starts with it.
std::optional<std::string> value_of(const std::vector<Token>& tokens, std::string_view prefix) {
    for (const Token& t : tokens) {
        // The word must be longer than the prefix, so a bare "-mcpu=" is passed over and never
        // yields an empty value.
        if (t.text.size() > prefix.size() && t.text.starts_with(prefix)) {
            return std::string(t.text.substr(prefix.size()));
        }
    }
    return std::nullopt;
}

// "GNU C17 12.2.1 20221205": GNU, a word, an optional version, an optional date.
std::optional<std::string> compiler_of(const std::string& raw, const std::vector<Token>& tokens) {
    // The test on raw rejects leading white space, which the tokens no longer show; the test on
    // the first token rejects longer words such as "GNUX".
    if (!raw.starts_with("GNU") || tokens.size() < 2 || tokens[0].text != "GNU") {
        return std::nullopt;
    }
    std::size_t end = tokens[1].end;
    std::size_t next = 2;
    if (next < tokens.size() && std::isdigit(static_cast<unsigned char>(tokens[next].text[0])) &&
        all_of_chars(tokens[next].text, "0123456789.")) {
        // For "GNU C17 12.2.1 20221205 -O2" the end moves from 7 to 14 here and to 23 below, so
        // the flags are cut off. A date without a version passes as the version, with the same
        // result.
        end = tokens[next++].end;
    }
    if (next < tokens.size() && tokens[next].text.size() == 8 && all_of_chars(tokens[next].text, "0123456789")) {
        end = tokens[next].end;
    }
    return raw.substr(0, end);
}

BuildFlags parse_producer(const std::string& raw) {
    const auto tokens = tokens_of(raw);
    BuildFlags flags;
    flags.raw = raw;
    flags.compiler = compiler_of(raw, tokens);
    flags.cpu = value_of(tokens, "-mcpu=");
    flags.fpu = value_of(tokens, "-mfpu=");
    flags.float_abi = value_of(tokens, "-mfloat-abi=");
    flags.std = value_of(tokens, "-std=");
    flags.optimization = optimization_of(tokens);
    flags.debug = first_flag(tokens, {"-g", "-g0", "-g1", "-g2", "-g3", "-ggdb", "-ggdb0", "-ggdb1", "-ggdb2", "-ggdb3"});
    return flags;
}

}  // namespace

std::pair<std::optional<BuildFlags>, std::vector<std::string>> reduce_producers(
    const std::vector<std::string>& producers) {
    if (producers.empty()) {
        return {std::nullopt, {}};
    }
    std::vector<std::string> candidates;
    for (const auto& p : producers) {
        // Strings without such flags say little about the build and are dropped, unless that would
        // leave none.
        if (p.find("-m") != std::string::npos || p.find("-O") != std::string::npos ||
            p.find("-std") != std::string::npos) {
            candidates.push_back(p);
        }
    }
    if (candidates.empty()) {
        candidates = producers;
    }
    const std::string* longest = &candidates.front();
    for (const auto& c : candidates) {
        // The strict comparison keeps the earliest string when lengths are equal.
        if (c.size() > longest->size()) {
            longest = &c;
        }
    }
    std::set<std::string> levels;
    for (const auto& c : candidates) {
        if (auto level = optimization_of(tokens_of(c))) {
            levels.insert(*level);
        }
    }
    std::vector<std::string> mixed;
    // One level, or none, is no mixture and gives an empty list. With "-Os", "-O2" and "-O2" the
    // set yields "-O2", "-Os", sorted and without repeats.
    if (levels.size() > 1) {
        mixed.assign(levels.begin(), levels.end());
    }
    return {parse_producer(*longest), mixed};
}

std::string describe_core(const BuildFlags& flags) {
    std::string text = flags.cpu.value_or("unknown");
    // An FPU of "none" is left out. With only a float ABI of "hard" known, the text is "unknown,
    // hard-float".
    if (flags.fpu && *flags.fpu != "none") {
        text += ", " + *flags.fpu;
    }
    if (flags.float_abi) {
        text += ", " + *flags.float_abi + "-float";
    }
    return text;
}

}  // namespace kelvara::elf
