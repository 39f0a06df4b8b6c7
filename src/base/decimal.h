// The one reader of decimal numbers in text, in the "C" locale whatever locale
// the process has set: the decimal separator is always the point.
#pragma once

#include <optional>
#include <string_view>

namespace grayscale {

// Prefix: white space, then the longest number at the start of the text, as
// atof reads it. Whole: the whole text is one number, with optional blanks
// (space, tab) around it.
enum class DecimalMode { Prefix, Whole };

// A number is an optional sign, digits with at most one point (at least one
// digit), and an optional exponent; "inf", "nan" and hexadecimal are none.
struct DecimalNumber {
    bool negative;
    std::string_view text; // after the sign, up to the number's end
    long magnitude;        // rough power of ten: beyond the range, it tells overflow from underflow
};

// Null when the text (Whole) or its start (Prefix) is no number.
std::optional<DecimalNumber> ScanDecimal(std::string_view text, DecimalMode mode);

// Correctly rounded; overflow gives an infinity and underflow a zero of the
// number's sign.
double ToDouble(const DecimalNumber &number);
float ToFloat(const DecimalNumber &number);

// What atof reads in the "C" locale from the start of text; +0.0 when it does
// not begin with a number ("0x10" reads as its "0"). Allocates nothing.
inline double ReadNumber(std::string_view text) {
    std::optional<DecimalNumber> number = ScanDecimal(text, DecimalMode::Prefix);
    return number ? ToDouble(*number) : 0.0;
}

} // namespace grayscale
