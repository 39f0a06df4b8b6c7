// TGA files (the platform's imaging codecs have none): true-colour (15, 16, 24
// and 32 bits), gray (8 bits) and colour-mapped (8-bit indexes into 15- to
// 32-bit entries), raw or run-length encoded, any origin.
#pragma once

#include "pictures/image.h"

#include <cstdint>
#include <vector>

namespace grayconv {

// A 2D, one-level Bgra8 image; WithAlpha when the pixels carry alpha bits.
// Throws Failure with the reason; the size is checked against the memory limit
// before anything is allocated, and a run never writes past the picture.
Image ReadTga(const std::vector<uint8_t> &file);

} // namespace grayconv
