// PNG files: read (gray, gray+alpha, RGB, RGBA; 8 or 16 bits) into an 8-bit
// Bgra8 image, the source the plug-in encodes; write 8-bit RGBA, and 16 bits
// for a Bgra16 level (gray when its three colour channels agree).
#pragma once

#include "image.h"

#include <cstdint>
#include <vector>

namespace grayconv {

bool HasPngSignature(const std::vector<uint8_t> &file);

// A 2D, one-level Bgra8 image; WithAlpha when the file has an alpha channel.
// Throws Failure with the reason; the size is checked against the memory limit
// before the pixels are decoded.
Image ReadPng(const std::vector<uint8_t> &file);

// One Bgra8 level as an 8-bit RGBA PNG.
std::vector<uint8_t> WritePng8(const Surface &bgra8);
// One Bgra16 level as a 16-bit PNG: gray when blue, green and red are equal
// everywhere and alpha is full, RGBA otherwise.
std::vector<uint8_t> WritePng16(const Surface &bgra16);

} // namespace grayconv
