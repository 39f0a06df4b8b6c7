/*
 * Reads option text as keyword and value pairs and writes the values straight into the caller's
 * record. The tokenizer hands out views into the text without copying, so the text must outlive
 * them. Pairs take effect from left to right, so a repeated keyword's later value wins.
 */
#include "settings/option_text.h"

#include "base/decimal.h"
#include "base/numeric.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace grayscale {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\'' || c == '='; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value's first four bytes, first byte lowest, padded with spaces; case kept.
uint32_t FourCCFromText(std::string_view value) {
    // Starts as four spaces, so short values come out padded: "G4" gives 0x20203447, and an empty
    // value stays 0x20202020.
    uint32_t code = 0x20202020u;
    for (size_t i = 0; i < value.size() && i < 4; ++i) {
        const uint32_t shift = static_cast<uint32_t>(8 * i);
        code = (code & ~(0xFFu << shift)) |
               (static_cast<uint32_t>(static_cast<unsigned char>(value[i])) << shift);
    }
    return code;
}

} // namespace

std::string_view OptionTokenizer::Next() {
    while (*next_ != '\0' && IsSeparator(*next_)) ++next_;
    // At the end of the text start equals next_, which gives the empty token that stops the
    // caller's loop.
    const char *start = next_;
    while (*next_ != '\0' && !IsSeparator(*next_)) ++next_;
    return {start, static_cast<size_t>(next_ - start)};
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

const OptionKeyword *FindOptionKeyword(std::string_view token) {
    // The test for an empty short form keeps an empty token from matching +FourCC, which has none.
    for (const OptionKeyword &k : kOptionKeywords)
        if (EqualsIgnoringAsciiCase(token, k.keyword) ||
            (!k.shortForm.empty() && EqualsIgnoringAsciiCase(token, k.shortForm)))
            return &k;
    return nullptr;
}

void ApplyOptionText(CompressParams &params, const char *text) {
    if (!text) return;
    OptionTokenizer tokens(text);
    for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
        const OptionKeyword *keyword = FindOptionKeyword(token);
        // Skips this one token only, so a keyword right after an unknown word is still found.
        if (!keyword) continue;
        // Not checked for a keyword: tokens then pair up the same way whatever they hold.
        const std::string_view value = tokens.Next();
        // A trailing "+red" leaves its weight alone, while a trailing "+FourCC" stores four
        // spaces. In "+red +green 0.5" the token "+green" is taken as red's value, 0.5 is skipped
        // as unknown, and green keeps its weight.
        if (!keyword->weight)
            params.dwFourCC = FourCCFromText(value);
        else if (!value.empty()) // huge values round to infinities, which the encoder handles
            params.*(keyword->weight) = RoundToFloat(ReadNumber(value));
    }
}

} // namespace grayscale
