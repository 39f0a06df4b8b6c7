#include "settings/number_reader.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace grayscale {
namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// A hexadecimal mantissa needs a digit, before or just after the point;
// without one strtod reads only the "0" of "0x".
bool StartsHexMantissa(const char *p, const char *end) {
    if (p < end && IsDigit(*p, true)) return true;
    return p < end && *p == '.' && p + 1 < end && IsDigit(p[1], true);
}

// from_chars reports both overflow and underflow as out of range without a
// value. Which one it was follows from the position of the first significant
// digit and the exponent: the number is then far beyond either end of the
// double range, so this rough power of the radix cannot be wrong.
bool Overflowed(const char *p, const char *end, bool hex) {
    long position = 0; // power of the radix of the first significant digit, plus one
    bool significant = false, afterPoint = false;
    for (; p < end && (IsDigit(*p, hex) || (*p == '.' && !afterPoint)); ++p) {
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
    if (p < end && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
        ++p;
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 100000000L) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return (hex ? position * 4 : position) + exponent > 0;
}

} // namespace

double ReadNumber(std::string_view text) {
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && IsCSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // from_chars takes its own minus sign; a second sign is no number for strtod.
    if (p == end || *p == '-' || *p == '+') return 0.0;

    bool hex = false;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (!StartsHexMantissa(p + 2, end)) return negative ? -0.0 : 0.0;
        hex = true;
        p += 2;
    }
    double value = 0.0;
    auto [stop, error] =
        std::from_chars(p, end, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (error == std::errc::invalid_argument) return 0.0;
    if (error == std::errc::result_out_of_range)
        value = Overflowed(p, stop, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

} // namespace grayscale
