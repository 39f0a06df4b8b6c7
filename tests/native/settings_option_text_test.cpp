// Option text applied to a parameter record.
#include "../shared/fourcc_codes.h"
#include "settings/compress_params.h"
#include "settings/option_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace grayscale {
namespace {

using fourcc_codes::kA4;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A record whose every field is recognisable, so that untouched fields show.
constexpr CompressParams kStart = {20, kA4, 0.125f, 0.25f, 0.375f};

struct OptionCase {
    const char *text;
    uint32_t fourCC;
    float red, green, blue;
};

// Test names show control and non-ASCII bytes escaped.
void PrintTo(const OptionCase &c, std::ostream *os) {
    static const char kHex[] = "0123456789ABCDEF";
    *os << '"';
    for (const char *p = c.text; *p; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F) *os << *p;
        else *os << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
    }
    *os << '"';
}

class OptionTextCases : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTextCases, GiveTheFields) {
    const OptionCase &c = GetParam();
    CompressParams p = kStart;
    ApplyOptionText(p, c.text);
    EXPECT_EQ(p.dwSize, 20u); // never looked at, never written
    EXPECT_EQ(p.dwFourCC, c.fourCC);
    EXPECT_EQ(Bits(p.fWeightingRed), Bits(c.red));
    EXPECT_EQ(Bits(p.fWeightingGreen), Bits(c.green));
    EXPECT_EQ(Bits(p.fWeightingBlue), Bits(c.blue));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OptionTextCases,
    ::testing::Values(
        // Nothing to do.
        OptionCase{"", kA4, 0.125f, 0.25f, 0.375f},
        OptionCase{" '= ==' ", kA4, 0.125f, 0.25f, 0.375f},
        // All separator spellings give the same two tokens.
        OptionCase{"+red=0.5", kA4, 0.5f, 0.25f, 0.375f},
        OptionCase{"+red 0.5", kA4, 0.5f, 0.25f, 0.375f},
        OptionCase{"+red '0.5'", kA4, 0.5f, 0.25f, 0.375f},
        OptionCase{"+red = '0.5'", kA4, 0.5f, 0.25f, 0.375f},
        // FourCC: case of the keyword ignored, of the value kept; padded or cut to four bytes.
        OptionCase{"+fourcc=ag8", KX_FOURCC('a', 'g', '8', ' '), 0.125f, 0.25f, 0.375f},
        OptionCase{"+FourCC 'AG8'", 0x20384741u, 0.125f, 0.25f, 0.375f},
        OptionCase{"+FourCC G16", KX_FOURCC('G', '1', '6', ' '), 0.125f, 0.25f, 0.375f},
        OptionCase{"+FourCC A8extra", KX_FOURCC('A', '8', 'e', 'x'), 0.125f, 0.25f, 0.375f},
        OptionCase{"+FourCC", 0x20202020u, 0.125f, 0.25f, 0.375f},
        OptionCase{"+FourCC '' ", 0x20202020u, 0.125f, 0.25f, 0.375f},
        OptionCase{"+FourCC \xE9\x01", KX_FOURCC('\xE9', '\x01', ' ', ' '), 0.125f, 0.25f, 0.375f},
        // The value is always used up, even when it is a keyword.
        OptionCase{"+red", kA4, 0.125f, 0.25f, 0.375f},
        OptionCase{"+red +green 0.5", kA4, 0.0f, 0.25f, 0.375f},
        OptionCase{"+FourCC +red 0.5", KX_FOURCC('+', 'r', 'e', 'd'), 0.125f, 0.25f, 0.375f},
        // No range check; numbers read as atof does.
        OptionCase{"+red 2 +y -1", kA4, 2.0f, -1.0f, 0.375f},
        OptionCase{"+red abc", kA4, 0.0f, 0.25f, 0.375f},
        OptionCase{"+red 0.25abc", kA4, 0.25f, 0.25f, 0.375f},
        OptionCase{"+z 1e-2", kA4, 0.125f, 0.25f, 0.01f},
        OptionCase{"+x 1e39 +y -1e300 +z 1e-50", kA4, std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(), 0.0f},
        OptionCase{"+blue \t0.5", kA4, 0.125f, 0.25f, 0.5f}, // atof skips a leading tab
        // Decimal numbers only: no infinity, NaN or hexadecimal by name.
        OptionCase{"+x -inf +y nan +z 0x1p-1", kA4, 0.0f, 0.0f, 0.0f},
        // Tab, CR and LF are token characters.
        OptionCase{"+red\t0.5", kA4, 0.125f, 0.25f, 0.375f},
        OptionCase{"+red\r\n0.5", kA4, 0.125f, 0.25f, 0.375f},
        OptionCase{"+green 0.5\n", kA4, 0.125f, 0.5f, 0.375f},
        // Later occurrences win; short forms; whole-token matches only.
        OptionCase{"+RED=0.5 +Red=0.7", kA4, 0.7f, 0.25f, 0.375f},
        OptionCase{"+X 1 +Y 2 +Z 3", kA4, 1.0f, 2.0f, 3.0f},
        OptionCase{"colour +blue=0.1", kA4, 0.125f, 0.25f, 0.1f},
        OptionCase{"+redx 0.5", kA4, 0.125f, 0.25f, 0.375f},
        OptionCase{"red 0.5 +re 0.5 + 0.5", kA4, 0.125f, 0.25f, 0.375f},
        OptionCase{"+G\xC5REEN 0.5", kA4, 0.125f, 0.25f, 0.375f})); // no case folding beyond ASCII

TEST(SettingsOptionText, NullTextLeavesTheRecord) {
    CompressParams p = kStart;
    ApplyOptionText(p, nullptr);
    EXPECT_EQ(0, std::memcmp(&p, &kStart, sizeof p));
}

TEST(SettingsOptionText, LongTextIsReadToTheEnd) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "ignored '+x'=0.5 ";
    text += "+blue 0.75";
    CompressParams p = kStart;
    ApplyOptionText(p, text.c_str());
    EXPECT_EQ(p.fWeightingRed, 0.5f);
    EXPECT_EQ(p.fWeightingBlue, 0.75f);
}

TEST(SettingsDefaults, HoldTheDocumentedBits) {
    EXPECT_EQ(DefaultCompressParams.dwSize, 20u);
    EXPECT_EQ(DefaultCompressParams.dwFourCC, 0x20203847u);
    EXPECT_EQ(Bits(DefaultCompressParams.fWeightingRed), 0x3E9E00D2u);
    EXPECT_EQ(Bits(DefaultCompressParams.fWeightingGreen), 0x3F1C01A3u);
    EXPECT_EQ(Bits(DefaultCompressParams.fWeightingBlue), 0x3DA7EF9Eu);
    // Summed in double, then rounded once to float, they give exactly one.
    const double sum = double(DefaultCompressParams.fWeightingRed) +
                       double(DefaultCompressParams.fWeightingGreen) +
                       double(DefaultCompressParams.fWeightingBlue);
    EXPECT_EQ(static_cast<float>(sum), 1.0f);
}

} // namespace
} // namespace grayscale
