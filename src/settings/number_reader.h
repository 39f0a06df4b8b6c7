// atof of the "C" locale over a bounded piece of text, whatever locale the
// process has set: the decimal separator is always the point.
#pragma once

#include <string_view>

namespace grayscale {

// Reads what atof reads from the start of text in the "C" locale: leading
// white space, an optional sign, then a decimal number (digits with at most
// one point) with an optional exponent. Stops at the first character that
// does not fit; text that does not begin with a number reads as +0.0, and
// "inf", "nan" and hexadecimal are no numbers ("0x10" reads as its "0").
// Overflow gives an infinity and underflow a zero of the number's sign.
// Correctly rounded; allocates nothing.
double ReadNumber(std::string_view text);

} // namespace grayscale
