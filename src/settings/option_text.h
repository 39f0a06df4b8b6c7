// Option text such as "+FourCC G4 +red 0.5", applied to a parameter record in place.
#pragma once

#include <grayscale/plugin_api.h>

#include <string_view>

namespace grayscale {

// A keyword and the field its value goes to.
struct OptionKeyword {
    std::string_view keyword;
    std::string_view shortForm;    // empty: none
    float CompressParams::*weight; // null: the FourCC keyword
};

// Compared in this order.
inline constexpr OptionKeyword kOptionKeywords[] = {
    {"+FourCC", {}, nullptr},
    {"+red", "+x", &CompressParams::fWeightingRed},
    {"+green", "+y", &CompressParams::fWeightingGreen},
    {"+blue", "+z", &CompressParams::fWeightingBlue},
};

// The keyword the token names, by either form in any ASCII case; null for none.
const OptionKeyword *FindOptionKeyword(std::string_view token);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Cuts the text at spaces, apostrophes and equals signs only: tab, CR and LF
// belong to tokens. Once the text is used up every request yields an empty token.
class OptionTokenizer {
public:
    explicit OptionTokenizer(const char *text) : next_(text) {}
    std::string_view Next();

private:
    const char *next_;
};

// Each keyword followed by its value; other tokens are ignored. Never fails;
// null text changes nothing.
void ApplyOptionText(CompressParams &params, const char *text);

} // namespace grayscale
