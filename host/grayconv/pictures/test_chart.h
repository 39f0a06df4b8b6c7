// Built-in pictures: the demo's 256 x 256 colour test chart with alpha, and a
// photograph-like landscape for judging dithering on natural tones.
#pragma once

#include "pictures/image.h"

namespace grayconv {

// From the top: a gray ramp; red, green and blue ramps; eight colour bars;
// fine lines (1-pixel vertical and horizontal stripes, a 1-pixel checker and
// a zone plate); a hue sweep under an alpha ramp from 0 to 255.
Image MakeTestChart();

// 256 x 256, opaque: sky with a sun and clouds, hazy hills, a textured meadow
// with a path, a shaded boulder, vignetting and film grain. Drawn with exact
// arithmetic only, so every build gives the same bytes (docs/landscape.png).
Image MakeLandscape();

} // namespace grayconv
