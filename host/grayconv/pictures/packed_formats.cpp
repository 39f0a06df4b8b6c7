/*
 * Words a packed format's description from the widths of its gray and alpha fields in the
 * plug-in's catalogue.
 */
#include "pictures/packed_formats.h"

namespace grayconv {

namespace {
std::string Bits(int bits) {
    return std::to_string(bits) + (bits == 1 ? " bit" : " bits");
}
} // namespace

std::string DescribeFormat(uint32_t fourCC) {
    const PackedFormat *format = FindPackedFormat(fourCC);
    if (!format) return "";
    const int gray = format->grayBits, alpha = format->alphaBits;
    if (gray && alpha) return "gray and alpha, " + Bits(gray) + " each";
    // Has to precede the gray text: with no gray field, 1 << 0 would give "1 shades".
    if (alpha) return "alpha, " + Bits(alpha) + (alpha == 1 ? ": a cut-out mask" : "");
    // Below 8 bits the few shades are worth naming.
    const std::string shades = gray == 1  ? ": black and white"
                               : gray < 8 ? ": " + std::to_string(1 << gray) + " shades"
                                          : "";
    return "gray, " + Bits(gray) + shades;
}

} // namespace grayconv
