/*
 * Parses a command line against the option table of one command and answers questions about the
 * result. ParseArguments sorts the words into positional arguments and a map of option values, and
 * keeps a copy of the table in Arguments so that later queries can be checked against it. Values
 * stay text until Integer or a caller converts them, so range errors appear at the query and not
 * while parsing. Option names live in one array indexed by Opt, shared by the parser, the messages
 * and OptionsHelp. MatchesPattern stands apart and compares names with wildcard patterns.
 */
#include "commands/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace grayconv {

namespace {
// In the order of Opt, which the assertion below holds.
constexpr struct {
    // Stored only so that the assertion below can compare it with the row's index.
    Opt option;
    const char *name;
} kOptionNames[] = {
    {Opt::Help, "help"},                 {Opt::Quiet, "quiet"},               {Opt::Nologo, "nologo"},
    {Opt::Out, "out"},                   {Opt::OutDir, "out-dir"},            {Opt::Overwrite, "overwrite"},
    {Opt::Jobs, "jobs"},                 {Opt::Recursive, "recursive"},       {Opt::FileList, "file-list"},
    {Opt::Shard, "shard"},               {Opt::FileType, "ft"},               {Opt::Format, "format"},
    {Opt::Red, "red"},                   {Opt::Green, "green"},               {Opt::Blue, "blue"},
    {Opt::Options, "options"},           {Opt::Mips, "mips"},                 {Opt::Width, "width"},
    {Opt::Height, "height"},             {Opt::Dither, "dither"},             {Opt::DitherAlpha, "dither-alpha"},
    {Opt::Round, "round"},               {Opt::Filter, "if"},                 {Opt::Srgb, "srgb"},
    {Opt::SepAlpha, "sepalpha"},         {Opt::Wrap, "wrap"},                 {Opt::Mirror, "mirror"},
    {Opt::KeepCoverage, "keepcoverage"}, {Opt::Background, "background"},     {Opt::Level, "level"},
    {Opt::Face, "face"},                 {Opt::Sheet, "sheet"},               {Opt::Set, "set"},
    {Opt::Reset, "reset"},               {Opt::Window, "window"},
};

// Written out because the assertion needs a comparison that runs at compile time, which strcmp
// does not promise.
constexpr bool SameText(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    // Equal only if both texts ended together: for "out" and "out-dir" this compares the
    // terminator with '-' and gives false.
    return *a == *b;
}

// Every option has its one name, and no two share one (the parser finds an option by it).
static_assert([] {
    constexpr size_t count = sizeof kOptionNames / sizeof kOptionNames[0];
    // A new Opt without a row here, or a row without its Opt, stops the build.
    if (count != size_t(Opt::Count)) return false;
    for (size_t i = 0; i < count; ++i) {
        if (kOptionNames[i].option != Opt(i)) return false;
        for (size_t j = 0; j < i; ++j)
            if (SameText(kOptionNames[i].name, kOptionNames[j].name)) return false;
    }
    return true;
}());

// Names must match in full and in case. An option that exists but is not in this command's table
// is not found, and so counts as unknown.
const OptionDef *Find(const std::vector<OptionDef> &table, const std::string &name) {
    for (const OptionDef &s : table)
        if (name == OptionName(s.option)) return &s;
    return nullptr;
}

const OptionDef *Find(const std::vector<OptionDef> &table, Opt option) {
    for (const OptionDef &s : table)
        if (s.option == option) return &s;
    return nullptr;
}

std::string Dashed(Opt option) {
    return std::string("--") + OptionName(option);
}
} // namespace

const char *OptionName(Opt option) {
    // Indexes without a search, which is right only while the rows stand in the order of Opt.
    // Opt::Count itself is not a valid argument.
    return kOptionNames[size_t(option)].name;
}

Opt Arguments::Known(Opt option) const {
    // A logic_error and not a UsageError, because the mistake lies in the command's table and not
    // in what the user typed.
    if (!Find(options, option))
        throw std::logic_error("grayconv asks for " + Dashed(option) + ", which this command does not have");
    return option;
}

// For code shared by several commands: asks whether the option exists here without the exception
// Known would throw.
bool Arguments::Offers(Opt option) const { return Find(options, option) != nullptr; }

// No value means the option was not given; an empty string means it was given as a switch, without
// its optional value, or with nothing after the '='.
std::optional<std::string> Arguments::Value(Opt option) const {
    auto it = values.find(Known(option));
    if (it == values.end()) return std::nullopt;
    return it->second;
}

int32_t Arguments::Integer(Opt option, int32_t fallback, int32_t low, int32_t high) const {
    auto text = Value(option);
    // The fallback is returned as it is, without a check against low and high.
    if (!text) return fallback;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    // strtoll alone would take "12abc" as 12 and skip leading blanks, so the text is checked as a
    // whole too. Numbers beyond long long set ERANGE, and the range test refuses the others that
    // do not fit.
    if (!IsWholeNumber(*text) || errno == ERANGE || v < low || v > high)
        throw UsageError(Dashed(option) + " wants a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + *text + "'");
    return int32_t(v);
}

bool IsWholeNumber(const std::string &text) {
    // Skips exactly one sign: "-5" starts its digits at 1, while "--5" has its first other
    // character at 2, starts at 0 and fails on the '-'. The size test below refuses empty text.
    const size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

namespace {
// The words of an optional value ("[fs|ordered]"): {"fs", "ordered"}.
std::vector<std::string> Choices(const OptionDef &option) {
    // Only for options whose value name starts with '['; a null one must not get here.
    std::vector<std::string> words;
    const std::string text = option.valueName;
    // Starts past the bracket. In "[fs|ordered]" the first word runs from 1 to the bar at 3, the
    // second from 4 to the bracket at 11, and the next search finds nothing.
    for (size_t at = 1, end; (end = text.find_first_of("|]", at)) != std::string::npos; at = end + 1)
        words.push_back(text.substr(at, end - at));
    return words;
}

bool IsChoice(const OptionDef &option, const std::string &word) {
    const auto words = Choices(option);
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A misspelt choice ("floyd", "fine-grain") rather than a file name, which has a dot, a slash or a pattern.
bool LooksLikeWord(const std::string &text) {
    // The cast matters: the character functions are undefined for negative char values, which
    // bytes above 127 can be.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// "--dither takes fs or ordered, not 'floyd'"
UsageError NotAChoice(const OptionDef &option, const std::string &value) {
    const auto words = Choices(option);
    std::string list;
    // Three words come out as "a, b or c", two as "a or b".
    for (size_t i = 0; i < words.size(); ++i) list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return UsageError(Dashed(option.option) + " takes " + list + ", not '" + value + "'");
}
} // namespace

Arguments ParseArguments(const std::vector<std::string> &args, const std::vector<OptionDef> &table) {
    Arguments out;
    out.options = table;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" and an empty word are too short to be options and count as positional, as
        // does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionDef *option = nullptr;
        // Kept apart from an empty string, so that "--out=" is an empty value and does not take
        // the next word.
        std::optional<std::string> inlineValue;
        if (arg == "-?") {
            option = Find(table, Opt::Help);
        } else if (arg.size() == 2) {
            for (const OptionDef &s : table)
                if (s.shortName == arg[1]) option = &s;
        } else {
            // One dash or two make no difference for names longer than a letter, so "-mips" and
            // "--mips" are the same option.
            std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
            // Splits at the first '=', so a value may contain more of them: "--set=a=b" gives
            // "a=b".
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            option = Find(table, name);
        }
        if (!option) throw UsageError("unknown option " + arg);
        // An option that normally takes a value can act as another one when it is the whole
        // command line, where no value could follow. The table must hold that other option as
        // well, since the result is used without a further test.
        if (option->orSwitch && !inlineValue && args.size() == 1) option = Find(table, *option->orSwitch);
        if (!option->valueName) {
            if (inlineValue) throw UsageError(Dashed(option->option) + " takes no value");
            // The empty text only records that the switch was given.
            out.values[option->option] = "";
            continue;
        }
        if (option->valueName[0] == '[') {
            // The next word is taken only if it is a choice or looks like a misspelt one.
            // "--dither photo.dds" leaves the file alone because of its dot, whereas "--dither
            // floyd" takes the word so that the next check can refuse it by name.
            if (!inlineValue && i + 1 < args.size() && (IsChoice(*option, args[i + 1]) || LooksLikeWord(args[i + 1])))
                inlineValue = args[++i];
            if (inlineValue && !IsChoice(*option, *inlineValue)) throw NotAChoice(*option, *inlineValue);
            out.values[option->option] = inlineValue.value_or("");
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value (" + option->valueName + ")");
            // Takes the next word whatever it looks like, so a negative number can be a value even
            // though it starts with a dash.
            inlineValue = args[++i];
        }
        // Without the once mark a repeated option is accepted and the last value wins.
        if (option->once && out.values.count(option->option))
            throw UsageError(Dashed(option->option) + " is given twice ('" + out.values[option->option] +
                             "' and '" + *inlineValue + "'); give it once");
        out.values[option->option] = *inlineValue;
    }
    return out;
}

std::string OptionsHelp(const std::vector<OptionDef> &table) {
    std::vector<std::pair<std::string, const char *>> rows;
    size_t width = 0;
    for (const OptionDef &s : table) {
        // Four blanks are as wide as "-x, ", which keeps the long names in one column.
        std::string head = s.shortName ? std::string("-") + s.shortName + ", " : std::string("    ");
        // Names of up to two letters, such as "if" and "ft", are shown with one dash; the parser
        // takes either form.
        head += std::string(std::strlen(OptionName(s.option)) <= 2 ? "-" : "--") + OptionName(s.option);
        if (s.valueName) head += std::string(" ") + s.valueName;
        width = std::max(width, head.size());
        rows.emplace_back(head, s.help);
    }
    std::string out;
    // No head is longer than width, so the subtraction cannot wrap and the gap is at least three
    // blanks.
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
            // Lets the star stand for nothing at first and remembers where to come back to.
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            // A mismatch makes the last star take one more character. With "*.dds" and "a.dds.dds"
            // the pattern is used up at the second dot, and the retries move on until ".dds" meets
            // the end of the name.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // What is left of the pattern after the stars would need more characters, so "a?" does not
    // match "a".
    return p == pattern.size();
}

} // namespace grayconv
