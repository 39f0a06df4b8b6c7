// Alpha-test coverage: the share of a level's pixels that an alpha test at a
// reference value keeps, held to that of level 0 down the chain so that
// cut-outs (foliage, fences) do not thin out or vanish in the distance.
#pragma once

#include "pictures/image.h"

namespace grayconv {

// The share of pixels whose alpha is at least ref * 255.
double AlphaCoverage(const Surface &surface, double ref);

// Scales the alpha of every level below level 0, face by face, so that its
// coverage at ref comes as close to that of the same face of level 0 as the
// level's pixel count allows (a binary search on the scale).
void KeepCoverage(Image &image, double ref);

} // namespace grayconv
