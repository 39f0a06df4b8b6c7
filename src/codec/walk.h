// The one walk over levels and faces, shared by decoding and encoding.
#pragma once

#include "base/host_calls.h"

#include <grayscale/plugin_api.h>

#include <algorithm>
#include <cstdint>

namespace grayscale::codec {

// Faces (or slices) at level i: cube and 2D keep depth, volumes halve it per level.
constexpr int32_t FaceCount(int32_t textureType, int32_t depth, int32_t level) {
    if (depth < 1) return 0;
    if (textureType == 0 || textureType == 1) return depth;
    return std::max<int32_t>(1, level < 31 ? depth >> level : 0);
}

// The unsigned halving of the running sizes after each level: 0 and 1 become 1.
constexpr uint32_t HalveRunning(uint32_t size) { return size > 1 ? size / 2 : 1; }

// Face supplies the direction's part of every face; false from either call
// ends the conversion with ResultFailed:
//   bool Allocate(const TextureLevel &source, TextureLevel &destination)
//       checks the face's sizes and has the host allocate the destination level;
//   bool Convert(int32_t level, const TextureLevel &source, TextureLevel &destination)
//       fills it, or refuses a face that has pixels but no source data;
//   void EndLevel() after the last face of each level.
template <typename Face>
int32_t WalkLevels(const HostCalls &host, const TextureSet &source, TextureSet &destination,
                   Face &face) {
    // The source's levelCount is read again before every level: the host may change it.
    for (int32_t i = 0; i < source.levelCount; ++i) {
        int32_t faces = FaceCount(source.textureType, source.depth, i);
        for (int32_t j = 0; j < faces; ++j) {
            const TextureLevel *from = host.GetLevel(const_cast<TextureSet *>(&source), i, j);
            if (!from) return ResultFailed;
            TextureLevel *to = host.GetLevel(&destination, i, j);
            if (!to || !face.Allocate(*from, *to) || !face.Convert(i, *from, *to))
                return ResultFailed;
        }
        // Only ever incremented; wraps rather than overflowing on a host's odd start value.
        destination.levelCount = int32_t(uint32_t(destination.levelCount) + 1u);
        face.EndLevel();
    }
    return ResultOk;
}

} // namespace grayscale::codec
