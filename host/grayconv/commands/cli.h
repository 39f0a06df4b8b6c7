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

// Every option of every command, by what it means, so that the code names an
// option the compiler knows: OptionName gives its spelling on the command line.
enum class Opt {
    Help, Quiet, Nologo, Out, OutDir, Overwrite, Jobs, Recursive, FileList, Shard, FileType,
    Format, Red, Green, Blue, Options, Mips, Width, Height, Dither, DitherAlpha, Round,
    Filter, Srgb, SepAlpha, Wrap, Mirror, KeepCoverage, Background,
    Level, Face, Sheet, Set, Reset, Window,
    Count // not an option: the number of them
};
// The long name: "out-dir" for Opt::OutDir, given as --out-dir or -out-dir.
const char *OptionName(Opt option);

struct OptionDef {
    Opt option;
    char shortName;        // 'f', given as -f; 0 for none
    const char *valueName; // "FOURCC"; null for a switch; "[fs|ordered]": optionally one of these words
    const char *help;
    // A value option that means this switch instead when it is the command's
    // only argument (-h N is a height, a lone -h is help).
    std::optional<Opt> orSwitch = std::nullopt;
    // Given twice, a usage error rather than the last value (the two could not both be meant).
    bool once = false;
};

// The options and files of one command line. Every lookup names an option of
// the command's table: one that is not in it (a slip in grayconv) throws
// std::logic_error instead of reading as "not given".
struct Arguments {
    std::vector<std::string> positional;
    std::map<Opt, std::string> values; // "" for a switch
    std::vector<OptionDef> options;    // the command's table

    bool Has(Opt option) const { return values.count(Known(option)) != 0; }
    std::optional<std::string> Value(Opt option) const;
    // The value as a whole decimal number in [low, high]; `fallback` when absent.
    int32_t Integer(Opt option, int32_t fallback, int32_t low, int32_t high) const;
    // Whether the command has the option at all, for code shared by commands.
    bool Offers(Opt option) const;

private:
    Opt Known(Opt option) const;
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
