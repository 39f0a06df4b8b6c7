// The host's own mip chain for a one-level Bgra8 texture, so that the
// plug-in's multi-level paths are used.
#pragma once

#include "image.h"

namespace grayconv {

// Replaces the levels below level 0 with a box-filtered chain of `levels`
// levels in all (0: the full chain down to 1 x 1; more than the full chain is
// cut to it). Each level averages 2 x 2 pixels of the one above, all four
// channels alike, rounding to nearest; an odd last row or column is dropped
// (a width of 5 gives 2 from columns 0 to 3), and a side of 1 pixel is
// repeated. Returns the number of levels built.
int32_t BuildMipChain(Image &image, int32_t levels);

} // namespace grayconv
