// Gray pictures that Wine's imaging codecs write wrongly or not at all: 16-bit
// gray TIFF (widened to 16-bit RGB there) and 8-bit gray BMP (no gray layout;
// with a palette, its file size field leaves the palette out).
#pragma once

#include "pictures/image.h"

#include <cstdint>
#include <vector>

namespace grayconv {

// The blue word of every pixel of a Bgra16 level: baseline, little-endian,
// uncompressed TIFF in one strip. Throws Failure when the pixels pass the
// format's 32-bit offsets.
std::vector<uint8_t> WriteGray16Tiff(const Surface &level);

// The blue byte of every pixel of a Bgra8 level as indexes into a 256-entry
// gray palette, rows bottom up as BMP stores them. Throws Failure when the
// file would pass 4 GiB.
std::vector<uint8_t> WriteGray8Bmp(const Surface &level);

} // namespace grayconv
