// DDS files: uncompressed 32-bit BGRA (or RGBA) and 64-bit RGBA16 textures,
// and textures packed by the plug-in, stored under their FourCC. 2D textures
// with a mip chain, cube maps with all six faces, and volume textures.
// docs/file-formats.md describes the mapping to the host's records.
#pragma once

#include "image.h"

#include <cstdint>
#include <vector>

namespace grayconv {

bool HasDdsMagic(const std::vector<uint8_t> &file);

// Throws Failure with the reason (not a DDS, truncated, unsupported pixel
// format, sizes that overflow or exceed the file or the memory limit); every
// size is checked before anything is allocated. packedFormats: the FourCCs the
// plug-in registered; a FourCC DDS of any other code is refused.
Image ReadDds(const std::vector<uint8_t> &file, const std::vector<uint32_t> &packedFormats);

// Every level, face and slice of the image. Throws Failure for a shape DDS
// cannot hold (a 2D texture with several faces, a cube without six).
std::vector<uint8_t> WriteDds(const Image &image);

} // namespace grayconv
