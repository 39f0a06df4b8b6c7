/*
 * Turns free option text into normalised pairs of keyword and value, or throws UsageError at the
 * first token that does not fit. CheckOptionText splits the text with Tokens and takes the tokens
 * in twos; the table entry FindKeyword returns for the first decides whether FourCCValue or
 * WeightValue checks the second.
 */
#include "option_check.h"

#include "cli.h"
#include "image.h"

#include <cstdlib>
#include <cstring>

namespace grayconv {

namespace {

struct Keyword {
    const char *name, *shortForm; // shortForm null for none
    bool fourCC;
};
const Keyword kKeywords[] = {
    {"+FourCC", nullptr, true},
    {"+red", "+x", false},
    {"+green", "+y", false},
    {"+blue", "+z", false},
};

// Folds only A to Z by hand, so the result does not depend on the C locale.
bool SameIgnoringAsciiCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const Keyword *FindKeyword(const std::string &token) {
    for (const Keyword &k : kKeywords)
        if (SameIgnoringAsciiCase(token, k.name) || (k.shortForm && SameIgnoringAsciiCase(token, k.shortForm)))
            return &k;
    return nullptr;
}

std::vector<std::string> Tokens(const std::string &text) {
    std::vector<std::string> tokens;
    for (size_t at = 0;;) {
        // Separators in a row count as one, so "+red==0.5" gives two tokens and no empty one.
        at = text.find_first_not_of(" '=", at);
        if (at == std::string::npos) return tokens;
        const size_t end = text.find_first_of(" '=", at);
        // For the last token end is npos; substr then stops at the end of the text, and the next
        // search, starting from npos, finds nothing and ends the loop.
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
}

std::string FourCCValue(const std::string &value, const FormatList &formats) {
    auto find = [&](const std::vector<uint32_t> &list) -> const uint32_t * {
        for (const uint32_t &code : list)
            if (SameIgnoringAsciiCase(value, FourCCText(code))) return &code;
        return nullptr;
    };
    // Returns the list's own spelling instead of the typed one. This list is searched first, so a
    // code in both lists counts as encodable.
    if (value.size() <= 4 && find(formats.encodable)) return FourCCText(*find(formats.encodable));
    if (value.size() <= 4 && find(formats.registered))
        throw UsageError("the plug-in decodes '" + value + "' but cannot encode into it");
    throw UsageError("unknown format '" + value + "' (grayconv formats lists them)");
}

// A decimal number as the parameters page reads it, and only from 0 to 1.
std::string WeightValue(const std::string &keyword, const std::string &value) {
    char *end = nullptr;
    // The character filter comes first because strtod alone would also accept "inf", "nan" and
    // hexadecimal. A filtered value leaves end null and fails the next check, as does trailing
    // text such as the last character of "0.5-".
    const double v = value.find_first_not_of("0123456789.eE+-") == std::string::npos
                         ? std::strtod(value.c_str(), &end)
                         : 0.0;
    if (!end || *end != '\0') throw UsageError("'" + keyword + "' wants a number, not '" + value + "'");
    const float weight = float(v);
    // The range is tested after narrowing to float, so 1.00000001 becomes 1 and passes, and is
    // returned as typed.
    if (!(weight >= 0.0f && weight <= 1.0f))
        throw UsageError("'" + keyword + " " + value + "': a weight is a number from 0 to 1");
    return value;
}

} // namespace

std::string CheckOptionText(const std::string &text, const FormatList &formats) {
    const std::vector<std::string> tokens = Tokens(text);
    std::string out;
    for (size_t i = 0; i < tokens.size(); i += 2) {
        const Keyword *keyword = FindKeyword(tokens[i]);
        if (!keyword)
            throw UsageError("unknown keyword '" + tokens[i] + "' in the option text (known: +FourCC, +red, +green, +blue)");
        // A keyword in the value's place means the value was left out: "+red +green 0.5" is
        // reported against +red.
        if (i + 1 >= tokens.size() || FindKeyword(tokens[i + 1]))
            throw UsageError("'" + tokens[i] + "' needs a value");
        const std::string &value = tokens[i + 1];
        // Repeated keywords are kept in order, so "+x 0.3 +red 0.4" becomes "+red 0.3 +red 0.4".
        out += (out.empty() ? "" : " ") + std::string(keyword->name) + " " +
               (keyword->fourCC ? FourCCValue(value, formats) : WeightValue(tokens[i], value));
    }
    return out;
}

} // namespace grayconv
