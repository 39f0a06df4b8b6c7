// Compositing a picture with alpha over a background colour, for formats that
// keep no alpha: what shows is the colour a viewer would see, not whatever
// transparent pixels happen to hold.
#pragma once

#include "pictures/image.h"

#include <optional>
#include <string>

namespace grayconv {

// "RRGGBB" or "#RRGGBB" (hex digits in any case) as 0xRRGGBB; nullopt otherwise.
std::optional<uint32_t> ParseColour(const std::string &text);

// Every level and face composited over rgb in its own byte values,
// out = (c * a + background * (255 - a)) / 255 rounded to nearest; the image becomes opaque.
void Flatten(Image &image, uint32_t rgb);

} // namespace grayconv
