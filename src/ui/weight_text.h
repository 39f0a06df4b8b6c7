// How a weight appears in its edit box and how the box's text is read back.
// Independent of the C locale: the decimal separator is always a point.
#pragma once

#include <string>

namespace grayscale::ui {

// The shortest decimal text that reads back as exactly this float:
// 0.3086f shows as "0.3086", 2.0f as "2", 1e-7f as "1e-07".
std::string FormatWeight(float value);

// Accepts optional blanks, an optional sign, digits with at most one point
// (at least one digit), an optional exponent, optional blanks; the value is
// rounded to the nearest float, so a number beyond the float range becomes
// an infinity and one too small for it a zero, which the range test then
// judges. False for anything else, including "inf", "nan" and hexadecimal;
// value is then untouched.
bool ParseWeight(const std::string &text, float &value);

} // namespace grayscale::ui
