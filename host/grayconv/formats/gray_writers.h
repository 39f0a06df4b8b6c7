// Pictures that Wine's imaging codecs write wrongly or not at all: 16-bit gray
// TIFF (widened to 16-bit RGB there) and 8-bit gray BMP (no gray layout; with a
// palette, its file size field leaves the palette out); and 24-bit BMP, which
// the native build writes with the same bytes as Wine's encoder.
#pragma once

#include "pictures/image.h"
#include "pictures/pixel_layout.h"

#include <cstdint>
#include <vector>

namespace grayconv {

// The blue word of every pixel of a Bgra16 level: baseline, little-endian,
// uncompressed TIFF in one strip. Throws Failure when the pixels pass the
// format's 32-bit offsets.
std::vector<uint8_t> WriteGray16Tiff(const Surface &level);

// A Bgra8 level as an uncompressed BMP, rows bottom up as BMP stores them:
// Gray8, the blue byte of every pixel as indexes into a 256-entry gray
// palette, or Bgr8. Throws Failure for another layout and when the file would
// pass 4 GiB.
std::vector<uint8_t> WriteBmp(const Surface &level, PixelLayout layout);

} // namespace grayconv
