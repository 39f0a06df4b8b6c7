/*
 * Parses a command line against a table of options, reads the results back with checks, formats
 * help from the same table and matches names against wildcard patterns. ParseArguments sorts words
 * into positionals and values stored under long names, so Value and Integer need only one spelling
 * per option. Bad input at either stage raises UsageError; of a repeated option the last one wins.
 */
#include "cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace grayconv {

std::optional<std::string> Arguments::Value(const std::string &longName) const {
    auto it = values.find(longName);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// An absent option gives fallback without a range check. errno is cleared first because strtoll
// sets it on overflow but never resets it, and the range test runs on a long long, so 4294967297
// is refused instead of shrinking to 1 in the cast.
int32_t Arguments::Integer(const std::string &longName, int32_t fallback, int32_t low, int32_t high) const {
    auto text = Value(longName);
    if (!text) return fallback;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    if (!IsWholeNumber(*text) || errno == ERANGE || v < low || v > high)
        throw UsageError("--" + longName + " wants a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + *text + "'");
    return int32_t(v);
}

bool IsWholeNumber(const std::string &text) {
    // Skips a single leading sign: "-5" gives 1 and passes, "--5" gives 0 and fails on its first
    // dash, and "-" alone fails because no digit follows.
    const size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

namespace {
// Whether word is one of the words of an optional value ("[fs|ordered]").
bool IsChoice(const OptionDef &option, const std::string &word) {
    const std::string words = option.valueName;
    if (words.size() < 2 || words.front() != '[' || words.back() != ']') return false;
    // The bars on both sides force whole-word matches: in "|fs|ordered|" a search for "|order|"
    // finds nothing.
    return ("|" + words.substr(1, words.size() - 2) + "|").find("|" + word + "|") != std::string::npos;
}

const OptionDef *Find(const std::vector<OptionDef> &table, const std::string &name) {
    for (const OptionDef &s : table)
        if (name == s.longName) return &s;
    return nullptr;
}
} // namespace

Arguments ParseArguments(const std::vector<std::string> &args, const std::vector<OptionDef> &table) {
    Arguments out;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionDef *option = nullptr;
        std::optional<std::string> inlineValue;
        if (arg == "-?") {
            option = Find(table, "help");
        } else if (arg.size() == 2) {
            for (const OptionDef &s : table)
                if (s.shortName == arg[1]) option = &s;
        } else {
            // Long names work with one dash or two, so -ft=png splits into ft and png. Short
            // options cannot be joined to a value: -ofile is looked up as the long name ofile.
            std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            option = Find(table, name);
        }
        if (!option) throw UsageError("unknown option " + arg);
        // An option with orSwitch turns into that switch unless a whole number follows; the next
        // word is only peeked at here. orSwitch must name an entry of the same table.
        if (option->orSwitch && !inlineValue && (i + 1 >= args.size() || !IsWholeNumber(args[i + 1])))
            option = Find(table, option->orSwitch);
        if (!option->valueName) {
            if (inlineValue) throw UsageError("--" + std::string(option->longName) + " takes no value");
            out.values[option->longName] = "";
            continue;
        }
        if (option->valueName[0] == '[') {
            // A next word that is no listed choice is not consumed; the following turn of the loop
            // treats it as a positional or an option.
            if (!inlineValue && i + 1 < args.size() && IsChoice(*option, args[i + 1])) inlineValue = args[++i];
            if (inlineValue && !IsChoice(*option, *inlineValue))
                throw UsageError("--" + std::string(option->longName) + " takes " + option->valueName + ", not '" +
                                 *inlineValue + "'");
            out.values[option->longName] = inlineValue.value_or("");
            continue;
        }
        // A required value takes the next word whatever it looks like, so --red -1 reads -1.
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value (" + option->valueName + ")");
            inlineValue = args[++i];
        }
        out.values[option->longName] = *inlineValue;
    }
    return out;
}

std::string OptionsHelp(const std::vector<OptionDef> &table) {
    std::vector<std::pair<std::string, const char *>> rows;
    size_t width = 0;
    for (const OptionDef &s : table) {
        std::string head = s.shortName ? std::string("-") + s.shortName + ", " : std::string("    ");
        head += std::string(std::strlen(s.longName) <= 2 ? "-" : "--") + s.longName;
        if (s.valueName) head += std::string(" ") + s.valueName;
        width = std::max(width, head.size());
        rows.emplace_back(head, s.help);
    }
    std::string out;
    for (const auto &[head, help] : rows) out += "  " + head + std::string(width - head.size() + 3, ' ') + help + "\n";
    return out;
}

bool MatchesPattern(const std::string &pattern, const std::string &name) {
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    // Greedy with backtracking to the last star: linear in practice, never exponential.
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            // Lets the last star swallow one more character. With a*b and abb, the b first matches
            // at index 1, the pattern ends too soon, and the retry from index 2 matches the final
            // b.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

} // namespace grayconv
