// Command-line options: one table per command drives both the parsing and the
// usage listing. Options start with '-' or '--' only (under Wine a leading '/'
// is a path); a long name may also be given with one dash (-nologo, -y).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace grayconv {

// A command line that does not fit the command: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionDef {
    const char *longName;  // "format", given as --format or -format
    char shortName;        // 'f', given as -f; 0 for none
    const char *valueName; // "FOURCC"; null for a switch; "[fs|ordered]": optionally one of these words
    const char *help;
    // A value option that means this switch instead when it is the command's
    // only argument (-h N is a height, a lone -h is help).
    const char *orSwitch = nullptr;
    // Given twice, a usage error rather than the last value (the two could not both be meant).
    bool once = false;
};

// The options and files of one command line. Every lookup names an option of
// the command's table: a name that is not in it (a misspelling in grayconv)
// throws std::logic_error instead of reading as "not given".
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // by long name; "" for a switch
    std::vector<OptionDef> options;            // the command's table

    bool Has(const std::string &longName) const { return values.count(Known(longName)) != 0; }
    std::optional<std::string> Value(const std::string &longName) const;
    // The value as a whole decimal number in [low, high]; `fallback` when absent.
    int32_t Integer(const std::string &longName, int32_t fallback, int32_t low, int32_t high) const;
    // Whether the command has the option at all, for code shared by commands.
    bool Offers(const std::string &longName) const;

private:
    const std::string &Known(const std::string &longName) const;
};

// Whether the text is a whole decimal number (an optional sign, then digits).
bool IsWholeNumber(const std::string &text);

// "--name VALUE", "--name=VALUE", "-n VALUE", "-name VALUE" and switches;
// "-?" is --help; "--" ends the options. A value option given twice keeps the
// last value, unless it is `once`. An optional value is taken from the next
// argument when it is one of the option's words; a word that is none of them
// is a usage error, and any other argument (a file name) leaves the value
// absent: "".
Arguments ParseArguments(const std::vector<std::string> &args, const std::vector<OptionDef> &table);

// One line per option, aligned: "  -f, --format FOURCC   help".
std::string OptionsHelp(const std::vector<OptionDef> &table);

// Whether a file name matches a pattern of * and ?, ignoring ASCII case (as Windows does).
bool MatchesPattern(const std::string &pattern, const std::string &name);

} // namespace grayconv
