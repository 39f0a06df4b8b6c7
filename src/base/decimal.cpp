#include "base/decimal.h"

#include "base/numeric.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace grayscale {
namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances p over a run of digits; true when there was at least one.
bool SkipDigits(const char *&p, const char *end) {
    const char *start = p;
    while (p != end && IsDigit(*p)) ++p;
    return p != start;
}

// The power of ten of the first significant digit, plus one, and the exponent.
// Only consulted when from_chars finds the number out of range, that is far
// beyond either end: so this rough figure cannot be wrong.
long Magnitude(std::string_view mantissa, std::string_view exponent) {
    long position = 0;
    bool significant = false, afterPoint = false;
    for (char c : mantissa) {
        if (c == '.') {
            afterPoint = true;
        } else if (significant || c != '0') {
            significant = true;
            if (!afterPoint) ++position;
        } else if (afterPoint) {
            --position;
        }
    }
    long value = 0;
    bool negative = !exponent.empty() && exponent[0] == '-';
    for (char c : exponent)
        if (IsDigit(c) && value < 100000000L) value = value * 10 + (c - '0');
    return position + (negative ? -value : value);
}

// The scan has checked the syntax, so from_chars reads the whole text.
template <typename T> std::errc Convert(const DecimalNumber &number, T &value) {
    const char *begin = number.text.data();
    return std::from_chars(begin, begin + number.text.size(), value, std::chars_format::general)
        .ec;
}

} // namespace

std::optional<DecimalNumber> ScanDecimal(std::string_view text, DecimalMode mode) {
    const char *p = text.data();
    const char *end = p + text.size();
    const bool whole = mode == DecimalMode::Whole;
    while (p != end && (whole ? IsBlank(*p) : IsCSpace(*p))) ++p;
    if (whole)
        while (end != p && IsBlank(end[-1])) --end;

    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char *start = p;
    bool digits = SkipDigits(p, end);
    if (p != end && *p == '.') {
        ++p;
        digits = SkipDigits(p, end) || digits;
    }
    if (!digits) return std::nullopt;
    const char *mantissaEnd = p;
    // An exponent belongs to the number only with its digits.
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q != end && (*q == '+' || *q == '-')) ++q;
        if (SkipDigits(q, end)) p = q;
    }
    if (whole && p != end) return std::nullopt;
    const std::string_view mantissa(start, size_t(mantissaEnd - start));
    const std::string_view exponent =
        p == mantissaEnd ? std::string_view()
                         : std::string_view(mantissaEnd + 1, size_t(p - mantissaEnd - 1));
    return DecimalNumber{negative, std::string_view(start, size_t(p - start)),
                         Magnitude(mantissa, exponent)};
}

double ToDouble(const DecimalNumber &number) {
    double value = 0.0;
    if (Convert(number, value) == std::errc::result_out_of_range)
        value = number.magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return number.negative ? -value : value;
}

float ToFloat(const DecimalNumber &number) {
    float value = 0.0f;
    // Out of the float range is still a number: round its double to infinity or zero.
    if (Convert(number, value) == std::errc::result_out_of_range)
        return RoundToFloat(ToDouble(number));
    return number.negative ? -value : value;
}

} // namespace grayscale
