/*
 * Formats weights with to_chars and reads them back in two steps, a syntax scan and then rounding
 * to float.
 */
#include "ui/weight_text.h"

#include "base/decimal.h"
#include "base/fp_environment.h"

#include <charconv>

namespace grayscale::ui {

std::string FormatWeight(float value) {
    char buffer[32];
    X87MaskedScope masked; // a stored weight may be a signalling NaN
    // Shortest float text needs at most 9 significant digits, so it fits the buffer; r.ptr marks
    // its unterminated end.
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

bool ParseWeight(const std::string &text, float &value) {
    std::optional<DecimalNumber> number = ScanDecimal(text, DecimalMode::Whole);
    if (!number) return false;
    value = ToFloat(*number);
    return true;
}

} // namespace grayscale::ui
