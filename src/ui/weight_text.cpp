#include "ui/weight_text.h"

#include "base/decimal.h"

#include <charconv>

namespace grayscale::ui {

std::string FormatWeight(float value) {
    char buffer[32];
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
