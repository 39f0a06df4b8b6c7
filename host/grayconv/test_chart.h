// The demo's built-in picture: a 256 x 256 colour test chart with alpha.
#pragma once

#include "image.h"

namespace grayconv {

// From the top: a gray ramp; red, green and blue ramps; eight colour bars;
// fine lines (1-pixel vertical and horizontal stripes, a 1-pixel checker and
// a zone plate); a hue sweep under an alpha ramp from 0 to 255.
Image MakeTestChart();

} // namespace grayconv
