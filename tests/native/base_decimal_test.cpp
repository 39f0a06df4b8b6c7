// The decimal scanner in both its modes: the longest prefix (option text)
// against the C library's strtod in the "C" locale, held to decimal numbers
// (strtod also reads "inf", "nan" and hexadecimal, atof's numbers here do
// not), and the whole text (the parameters page's boxes).
#include "base/decimal.h"
#include "ui/weight_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace grayscale {
namespace {

// strtod on the decimal part only: no number after the sign reads 0, and
// "0x..." stops after its "0".
double DecimalStrtod(std::string text) {
    size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at != std::string::npos && (text[at] == '+' || text[at] == '-')) ++at;
    if (at >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'))
        return 0.0;
    if (text[at] == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X'))
        text.resize(at + 1);
    return std::strtod(text.c_str(), nullptr);
}

// Same bits.
::testing::AssertionResult SameAsStrtod(const std::string &text) {
    const double expected = DecimalStrtod(text);
    const double got = ReadNumber(text);
    const bool same = std::memcmp(&got, &expected, sizeof got) == 0;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\": strtod " << expected << ", read "
                                         << got;
}

TEST(BaseDecimal, PrefixMatchesStrtodOnChosenInputs) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const char *const inputs[] = {
        "", "0", "-0", "+0", "0.5", "-0.5", "+.5", ".5", "5.", ".", "-.", "+", "-", "+-5", "-+5",
        "--5", "1e5", "1E+05", "1e-5", "1e", "1e+", "1e-x", "2.5e3x", "0.25abc", "abc", "\t0.5",
        "\n\v\f\r-2", "\t\t", "-\t5", "007", "0000.000100", "3.14159265358979323846264338327950288",
        "0.3086", "0.6094", "0.0820", "0.1", "1.00000005960464477539", "1e308",
        "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e400", "1e-307", "4.9e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "-1e-400", "0e999999999999",
        "1e999999999999", "1e-999999999999", "0.000000000000000000000000000000000001e40",
        "123456789012345678901234567890", "inf", "-inf", "INF", "Infinity", "-INFINITY", "infin",
        "infinityx", "in", "i", "nan", "-nan", "NaN", "nan()", "nan(123)", "nan(abc_9)", "nan(",
        "nan(a", "na", "0x", "-0x", "0x1", "0X1P3", "0x1p", "0x1p-", "0x.8", "0x.", "0x.p1", "0xg",
        "0x1.8p1", "-0x1.fffffffffffffp1023", "0x1p1024", "0x1p-1074", "0x1p-1075", "0x1p-1076",
        "0x0.0000001p-1040", "0x10000000000000000p-64", "0xinf", "0xnan", "1,5", "0,5", "1.5.5",
        "1e5e5", "١"};
    for (const char *text : inputs) EXPECT_TRUE(SameAsStrtod(text));
}

TEST(BaseDecimal, PrefixMatchesStrtodOnRandomInputs) {
    std::mt19937 random(20261222);
    const std::string alphabet = "0123456789012345678901234567890123456789..eE+-xXpPaAfFinINty()\t";
    auto pick = [&](const std::string &from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(0, 24)(random);
        for (int k = 0; k < length; ++k) text += pick(alphabet);
        ASSERT_TRUE(SameAsStrtod(text));
    }
    // Well-formed numbers with long mantissas and exponents near the ends of the range.
    for (int i = 0; i < 200000; ++i) {
        std::string text = i % 2 ? "-" : "";
        const int digits = std::uniform_int_distribution<int>(1, 40)(random);
        const int point = std::uniform_int_distribution<int>(0, digits)(random);
        for (int k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += pick("0123456789");
        }
        text += 'e' + std::to_string(std::uniform_int_distribution<int>(-360, 340)(random));
        ASSERT_TRUE(SameAsStrtod(text));
    }
}

TEST(BaseDecimal, PrefixStopsAtTheEndOfItsRange) {
    const std::string text = "0.5e3";
    EXPECT_EQ(ReadNumber(std::string_view(text).substr(0, 3)), 0.5);
    EXPECT_EQ(ReadNumber(std::string_view(text).substr(0, 4)), 0.5); // "0.5e": the e does not fit
    EXPECT_EQ(ReadNumber(std::string_view(text.data(), 0)), 0.0);
}

// One row per text: the prefix reading is strtod's; the whole reading is the
// float the page takes, or none (the box's value then stays untouched).
TEST(BaseDecimal, PrefixAndWholeModes) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct Case {
        const char *text;
        std::optional<float> whole;
    } cases[] = {
        {"0.5", 0.5f}, {"  0.25\t", 0.25f}, {"+0.5", 0.5f}, {"-0.5", -0.5f}, {".5", 0.5f},
        {"5.", 5.0f}, {"1e-1", 0.1f}, {"1E+0", 1.0f}, {"0.30860001", 0.3086f}, {"007", 7.0f},
        // Numbers beyond the float range round to infinity or zero.
        {"1e99", kInf}, {"-1e99", -kInf}, {"1e-60", 0.0f},
        // The whole text must be one number; a prefix reads what starts it.
        {"", {}}, {"  ", {}}, {"abc", {}}, {"0.5x", {}}, {"0,5", {}}, {"inf", {}}, {"nan", {}},
        {"-inf", {}}, {"0x1p-1", {}}, {"+-1", {}}, {"--1", {}}, {"++1", {}}, {".", {}}, {"1e", {}},
        {"1e+", {}}, {"1.5.2", {}}, {"1 2", {}}, {"1e99x", {}}, {"\n0.5", {}}};
    for (const Case &c : cases) {
        EXPECT_TRUE(SameAsStrtod(c.text));
        float v = 42.0f;
        EXPECT_EQ(ui::ParseWeight(c.text, v), c.whole.has_value()) << c.text;
        EXPECT_EQ(v, c.whole.value_or(42.0f)) << c.text;
    }
}

} // namespace
} // namespace grayscale
