#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace grayconv {

std::optional<std::string> Arguments::Value(const std::string &longName) const {
    auto it = values.find(longName);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

int32_t Arguments::Integer(const std::string &longName, int32_t fallback, int32_t low, int32_t high) const {
    auto text = Value(longName);
    if (!text) return fallback;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno == ERANGE || v < low || v > high)
        throw UsageError("--" + longName + " wants a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + *text + "'");
    return int32_t(v);
}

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
        if (arg[1] == '-') {
            std::string name = arg.substr(2);
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            for (const OptionDef &s : table)
                if (name == s.longName) option = &s;
        } else if (arg.size() == 2) {
            for (const OptionDef &s : table)
                if (s.shortName == arg[1]) option = &s;
        } else {
            // Two-letter flags take one dash, as texconv spells them ("-ft png").
            for (const OptionDef &s : table)
                if (std::strlen(s.longName) <= 2 && arg.compare(1, std::string::npos, s.longName) == 0) option = &s;
        }
        if (!option) throw UsageError("unknown option " + arg);
        if (!option->valueName) {
            if (inlineValue) throw UsageError("--" + std::string(option->longName) + " takes no value");
            out.values[option->longName] = "";
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value (" + option->valueName + ")");
            inlineValue = args[++i];
        }
        out.values[option->longName] = *inlineValue;
    }
    return out;
}

std::string OptionsHelp(const std::vector<OptionDef> &table) {
    std::vector<std::string> heads;
    size_t width = 0;
    for (const OptionDef &s : table) {
        std::string head = s.shortName ? std::string("-") + s.shortName + ", " : std::string("    ");
        head += std::string(std::strlen(s.longName) <= 2 ? "-" : "--") + s.longName;
        if (s.valueName) head += std::string(" ") + s.valueName;
        width = std::max(width, head.size());
        heads.push_back(head);
    }
    std::string out;
    for (size_t i = 0; i < table.size(); ++i)
        out += "  " + heads[i] + std::string(width - heads[i].size() + 3, ' ') + table[i].help + "\n";
    return out;
}

} // namespace grayconv
