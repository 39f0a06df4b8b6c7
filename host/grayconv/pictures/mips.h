// The host's own mip chain for a one-level Bgra8 texture, so that the
// plug-in's multi-level paths are used, and the resizing of -w and -h.
#pragma once

#include "pictures/image.h"
#include "pictures/resample.h"

namespace grayconv {

// The levels BuildMipChain builds for `levels` (0: the full chain) of a texture of that shape.
int32_t ChainLength(int32_t textureType, uint32_t width, uint32_t height, int32_t depth, int32_t levels);
// Throws Failure when `count` levels of that shape pass the pixel memory
// limit, naming the most levels that fit (as -m N).
void CheckChainSize(int32_t textureType, uint32_t width, uint32_t height, int32_t depth, int32_t count);

// Replaces the levels below level 0 with a chain of `levels` levels in all
// (0: the full chain down to 1 x 1, for a volume down to one slice too; more
// than the full chain is cut to it), each filtered from the level above with
// `options`. 2D textures and each face of a cube map halve their width and
// height per level (a side of 1 stays 1; an odd side counts every pixel); a
// volume halves its depth as well, as the host's shape gives it
// max(1, depth >> level) slices. Faces and slices are filtered apart, each
// with its own edges. Throws Failure, before building anything, when the
// chain would pass the pixel memory limit. Returns the number of levels built.
int32_t BuildMipChain(Image &image, int32_t levels, const FilterOptions &options = {});

// The level resized to width x height with `options`. Throws Failure, before
// allocating, when the result passes the pixel memory limit.
Surface ResizeBgra8(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options = {});

} // namespace grayconv
