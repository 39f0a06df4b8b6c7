#include "ui/weight_text.h"

#include "codec/luminance.h"
#include "settings/number_reader.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace grayscale::ui {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances p over a run of digits; true when there was at least one.
bool SkipDigits(const char *&p, const char *end) {
    const char *start = p;
    while (p != end && IsDigit(*p)) ++p;
    return p != start;
}

} // namespace

std::string FormatWeight(float value) {
    char buffer[32];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

bool ParseWeight(const std::string &text, float &value) {
    const char *p = text.data();
    const char *end = p + text.size();
    while (p != end && IsBlank(*p)) ++p;
    while (end != p && IsBlank(end[-1])) --end;

    // One optional sign; from_chars takes '-' but not '+'.
    bool plus = p != end && *p == '+';
    if (plus) ++p;
    const char *number = p;
    if (!plus && p != end && *p == '-') ++p;
    bool intDigits = SkipDigits(p, end);
    bool fracDigits = false;
    if (p != end && *p == '.') {
        ++p;
        fracDigits = SkipDigits(p, end);
    }
    if (!intDigits && !fracDigits) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (!SkipDigits(p, end)) return false;
    }
    if (p != end) return false;

    float parsed = 0.0f;
    std::from_chars_result r = std::from_chars(number, end, parsed, std::chars_format::general);
    // Out of the float range is still a number: round it to infinity or zero.
    if (r.ec == std::errc::result_out_of_range && r.ptr == end)
        parsed = codec::RoundToFloat(ReadNumber(std::string_view(number, size_t(end - number))));
    else if (r.ec != std::errc() || r.ptr != end)
        return false;
    value = parsed;
    return true;
}

} // namespace grayscale::ui
