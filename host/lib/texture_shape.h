// The shape a host gives a texture: level sizes, the full mip chain, and the
// faces (2D, cube) or slices (volume-like types) at each level — exactly the
// level records that the plug-in's walk visits. Portable, header-only.
#pragma once

#include <cstdint>

namespace refhost {

// max(1, size >> level)
constexpr uint32_t MipSize(uint32_t size, int32_t level) {
    const uint32_t s = level >= 0 && level < 32 ? size >> level : 0;
    return s ? s : 1;
}

// Levels of a full chain down to 1 x 1.
constexpr int32_t FullChainLength(uint32_t width, uint32_t height) {
    int32_t n = 1;
    for (uint32_t s = width > height ? width : height; s > 1; s >>= 1) ++n;
    return n;
}

// Levels of a full chain of a texture of the type: a volume's (type 2 and
// above) halves its slices too, down to one.
constexpr int32_t FullChainLength(int32_t textureType, uint32_t width, uint32_t height, int32_t depth) {
    return FullChainLength(textureType >= 2 && depth > 0 && uint32_t(depth) > width ? uint32_t(depth) : width, height);
}

// depth < 1: none; textureType 0 (2D) or 1 (cube): depth at every level;
// otherwise max(1, depth >> level) slices.
constexpr int32_t FacesAt(int32_t textureType, int32_t depth, int32_t level) {
    if (depth < 1) return 0;
    if (textureType == 0 || textureType == 1) return depth;
    const int32_t d = level >= 0 && level < 31 ? depth >> level : 0;
    return d > 1 ? d : 1;
}

static_assert(MipSize(5, 1) == 2 && MipSize(5, 3) == 1 && MipSize(0, 0) == 1);
static_assert(FullChainLength(256, 64) == 9 && FullChainLength(1, 1) == 1);
static_assert(FullChainLength(2, 4, 4, 300) == 9 && FullChainLength(1, 4, 4, 6) == 3);
static_assert(FacesAt(2, 6, 0) == 6 && FacesAt(2, 6, 1) == 3 && FacesAt(2, 6, 2) == 1 &&
              FacesAt(1, 6, 3) == 6 && FacesAt(0, 0, 0) == 0);

} // namespace refhost
