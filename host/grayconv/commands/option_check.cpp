/*
 * Checks option text against the plug-in's keyword table and spells it anew, so that a caller
 * passes on only keywords and values that were accepted. CheckOptionText looks up each keyword,
 * then sends the value to WeightValue or FourCCValue, depending on whether the table ties that
 * keyword to a weight field. The builders of single options and of help text take their keywords
 * from the same table, so a renamed keyword needs no change here.
 */
#include "commands/option_check.h"

#include "base/decimal.h"
#include "base/numeric.h"
#include "commands/cli.h"
#include "pictures/image.h"
#include "settings/option_text.h"

#include <stdexcept>
#include <string_view>

namespace grayconv {

namespace {

using grayscale::kOptionKeywords;
using grayscale::OptionKeyword;

// A null `weight` finds the entry that sets no weight field, which the callers below use as the
// format's keyword. A field without an entry is a mistake in the program and not in the user's
// text, hence logic_error.
const OptionKeyword &KeywordOf(float CompressParams::*weight) {
    for (const OptionKeyword &k : kOptionKeywords)
        if (k.weight == weight) return k;
    throw std::logic_error("no option keyword sets this field");
}

std::string Text(std::string_view text) { return std::string(text); }

std::string FourCCValue(const std::string &value, const FormatList &formats) {
    auto find = [&](const std::vector<uint32_t> &list) -> const uint32_t * {
        for (const uint32_t &code : list)
            if (grayscale::EqualsIgnoringAsciiCase(value, FourCCText(code))) return &code;
        return nullptr;
    };
    // Encodable formats are tried first. The registered list only gives a name that is known but
    // cannot be encoded a message of its own. The result is the listed spelling: "g8" gives "G8".
    if (value.size() <= 4 && find(formats.encodable)) return FourCCText(*find(formats.encodable));
    if (value.size() <= 4 && find(formats.registered))
        throw UsageError("the plug-in decodes '" + value + "' but cannot encode into it");
    throw UsageError("unknown format '" + value + "' (grayconv formats lists them)");
}

// A weight as the plug-in reads it, but only the whole token as one number, from 0 to 1.
std::string WeightValue(const std::string &keyword, const std::string &value) {
    const auto number = grayscale::ScanDecimal(value, grayscale::DecimalMode::Whole);
    // Whole mode allows blanks around the number; a tab inside a token is no part of one.
    if (!number || value.find('\t') != std::string::npos)
        throw UsageError("'" + keyword + "' wants a number, not '" + value + "'");
    // The range is tested after rounding to float, so 1.00000001, which rounds to 1.0f, passes.
    const float weight = grayscale::RoundToFloat(grayscale::ToDouble(*number));
    // Written as a negated range so that a NaN, which fails every comparison, would be refused
    // too.
    if (!(weight >= 0.0f && weight <= 1.0f))
        throw UsageError("'" + keyword + " " + value + "': a weight is a number from 0 to 1");
    // The number goes back as typed, so the check changes none of its digits.
    return value;
}

// The keywords, comma-separated.
std::string KeywordNames() {
    std::string names;
    for (const OptionKeyword &k : kOptionKeywords) names += (names.empty() ? "" : ", ") + Text(k.keyword);
    return names;
}

// Every keyword with its short form, and what each takes.
std::string KeywordsWithValues() {
    std::string format;
    std::vector<std::string> weights;
    for (const OptionKeyword &k : kOptionKeywords) {
        const std::string name = Text(k.keyword) + (k.shortForm.empty() ? "" : "/" + Text(k.shortForm));
        if (k.weight) weights.push_back(name);
        else format = name + " (an encodable format)";
    }
    // The format leads wherever it stands in the table. Three weights a, b, c read "format, a, b
    // and c (0 to 1)".
    std::string text = format;
    for (size_t i = 0; i < weights.size(); ++i) text += (i + 1 == weights.size() ? " and " : ", ") + weights[i];
    return text + " (0 to 1)";
}

// The search goes on behind the inserted text, so a replacement that contains its own mark cannot
// loop forever.
void Replace(std::string &text, const std::string &mark, const std::string &with) {
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += with.size())
        text.replace(at, mark.size(), with);
}

} // namespace

std::string CheckOptionText(const std::string &text, const FormatList &formats) {
    grayscale::OptionTokenizer tokens(text.c_str());
    std::string out;
    // An empty token ends the text, so empty option text passes and gives an empty result.
    for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
        const OptionKeyword *keyword = grayscale::FindOptionKeyword(token);
        if (!keyword)
            throw UsageError("unknown keyword '" + Text(token) + "' in the option text (known: " + KeywordNames() + ")");
        const std::string_view value = tokens.Next();
        // A keyword in the value's place means that the value was left out; without this test it
        // would be reported as a bad weight or format.
        if (value.empty() || grayscale::FindOptionKeyword(value))
            throw UsageError("'" + Text(token) + "' needs a value");
        out += (out.empty() ? "" : " ") + Text(keyword->keyword) + " " +
               (keyword->weight ? WeightValue(Text(token), Text(value)) : FourCCValue(Text(value), formats));
    }
    return out;
}

std::string FourCCOptionText(const std::string &fourCC) { return Text(KeywordOf(nullptr).keyword) + " " + fourCC; }

// Only joins the two; the range of the value is tested in CheckOptionText.
std::string WeightOptionText(float CompressParams::*weight, const std::string &value) {
    return Text(KeywordOf(weight).keyword) + " " + value;
}

std::string SpellOptionKeywords(std::string text) {
    Replace(text, "{fourcc}", Text(KeywordOf(nullptr).keyword));
    Replace(text, "{example}", FourCCOptionText("G4") + " " + WeightOptionText(&CompressParams::fWeightingRed, "0.5"));
    Replace(text, "{keywords}", KeywordsWithValues());
    return text;
}

} // namespace grayconv
