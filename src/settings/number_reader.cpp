#include "settings/number_reader.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace grayscale {
namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// from_chars reports both overflow and underflow as out of range without a
// value. Which one it was follows from the position of the first significant
// digit and the exponent: the number is then far beyond either end of the
// double range, so this rough power of ten cannot be wrong.
bool Overflowed(const char *p, const char *end) {
    long position = 0; // power of ten of the first significant digit, plus one
    bool significant = false, afterPoint = false;
    for (; p < end && (IsDigit(*p) || (*p == '.' && !afterPoint)); ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (significant) {
            if (!afterPoint) ++position;
        } else if (*p != '0') {
            significant = true;
            if (!afterPoint) ++position;
        } else if (afterPoint) {
            --position;
        }
    }
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 100000000L) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

} // namespace

double ReadNumber(std::string_view text) {
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && IsCSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Decimal only: "inf", "nan" and "0x..." are no numbers here, so the
    // first two read as 0 and the last as its leading "0".
    if (p == end || !(IsDigit(*p) || *p == '.')) return 0.0;

    double value = 0.0;
    auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
    if (error == std::errc::invalid_argument) return 0.0;
    if (error == std::errc::result_out_of_range)
        value = Overflowed(p, stop) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

} // namespace grayscale
