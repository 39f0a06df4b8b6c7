// The host's own mip chain for a one-level Bgra8 texture, so that the
// plug-in's multi-level paths are used.
#pragma once

#include "image.h"

namespace grayconv {

// Replaces the levels below level 0 with a box-filtered chain of `levels`
// levels in all (0: the full chain down to 1 x 1, for a volume down to one
// slice too; more than the full chain is cut to it). 2D textures and each
// face of a cube map halve their width and height per level; a volume halves
// its depth as well, as the host's shape gives it max(1, depth >> level)
// slices. Each pixel averages the 2 x 2 pixels above it (2 x 2 x 2 in a
// volume), all four channels alike, rounding to nearest; an odd last row,
// column or slice is dropped (a width of 5 gives 2 from columns 0 to 3), and
// a side of 1 pixel is repeated. Returns the number of levels built.
int32_t BuildMipChain(Image &image, int32_t levels);

// The level sizes resized to width x height with a triangle (tent) filter,
// separably, as wide as the scale when shrinking so that every source pixel
// counts; all four channels alike, rounding to nearest. Throws Failure,
// before allocating, when the result passes the pixel memory limit or the
// row pass would not fit in the process.
Surface ResizeBgra8(const Surface &source, uint32_t width, uint32_t height);

} // namespace grayconv
