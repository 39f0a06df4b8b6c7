// The pixel layouts a level can be written in, and the choice of the smallest
// one that holds it exactly.
#pragma once

#include "pictures/image.h"

#include <cstdint>
#include <vector>

namespace grayconv {

// 16-bit layouts are those of a Bgra16 level.
enum class PixelLayout { Gray8, GrayAlpha8, Bgr8, Bgra8, Gray16, Rgb16, Rgba16 };
// The layouts that hold every pixel of the level exactly, smallest first
// (gray when blue, green and red agree everywhere, no alpha when it is full).
std::vector<PixelLayout> ExactLayouts(const Surface &level, ChannelFormat format);
// The level's rows in the layout, back to back; Gray8 and Gray16 take blue.
std::vector<uint8_t> RowsInLayout(const Surface &level, PixelLayout layout, uint32_t firstRow, uint32_t rows);
uint32_t BytesPerPixel(PixelLayout layout);
const char *LayoutName(PixelLayout layout); // "8-bit gray"

} // namespace grayconv
