// BC4 and BC5 blocks (one or two channels of 4 x 4 texels, each block two 8-bit
// endpoints and sixteen 3-bit indexes), which the platform's codecs do not
// decode, into the host's Bgra8: BC4's channel as gray, BC5's first channel as
// gray and its second as alpha, the way R8 and R8G8 files are read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grayconv {

enum class BlockChannels { One = 1, Two = 2 }; // BC4, BC5

// Bytes of one 4 x 4 block: 8 a channel.
constexpr size_t BlockBytes(BlockChannels channels) { return 8 * size_t(channels); }

// Decodes a level of width x height texels stored as ceil(w / 4) x ceil(h / 4)
// blocks, row of blocks by row of blocks, into 4 bytes a texel (blue, green,
// red, alpha); texels past the level's edge are dropped.
void DecodeBlocks(BlockChannels channels, const uint8_t *blocks, uint32_t width, uint32_t height, uint8_t *bgra);

} // namespace grayconv
