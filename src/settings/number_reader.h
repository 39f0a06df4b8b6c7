// atof of the "C" locale over a bounded piece of text, whatever locale the
// process has set: the decimal separator is always the point.
#pragma once

#include <string_view>

namespace grayscale {

// Reads what strtod would read from the start of text in the "C" locale:
// leading white space, an optional sign, then a decimal number with optional
// exponent, a hexadecimal number ("0x1.8p3"), "inf"/"infinity" or
// "nan"/"nan(...)", all letters in any case. Stops at the first character
// that does not fit. Text that does not begin with a number reads as +0.0;
// overflow gives an infinity and underflow a zero of the number's sign.
// A NaN keeps its sign but no payload. Correctly rounded; allocates nothing.
double ReadNumber(std::string_view text);

} // namespace grayscale
