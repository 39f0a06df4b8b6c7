// The plug-in's catalogue of packed formats as grayconv reads it: the one file
// of grayconv that includes it, so that every fact grayconv shows or relies on
// about a format comes from the plug-in's own table.
#pragma once

#include "codec/catalogue.h"

#include <cstdint>
#include <string>

namespace grayconv {

using PackedFormat = grayscale::codec::FormatInfo;

// Null when the catalogue has no such FourCC (letter case and padding count).
inline const PackedFormat *FindPackedFormat(uint32_t fourCC) {
    return grayscale::codec::FindFormat(fourCC);
}

// What the format holds, from its fields: "gray, 2 bits: 4 shades"; "" when unknown.
std::string DescribeFormat(uint32_t fourCC);

} // namespace grayconv
