// DDS files: uncompressed textures as other tools write them (32-bit with or
// without alpha, 24-bit RGB, L8, A8, A8L8, L16, 64-bit RGBA16, the DX10 header's
// common uncompressed formats) and textures packed by the plug-in, stored under
// their FourCC. 2D textures with a mip chain, cube maps with all six faces, and
// volume textures. BC4 and BC5 are decoded here; BC1 to BC3 pixels are left to
// the platform's decoder, after the same header checks.
// docs/file-formats.md describes the mapping to the host's records.
#pragma once

#include "pictures/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

bool HasDdsMagic(const std::vector<uint8_t> &file);

// Throws Failure with the reason (not a DDS, truncated, unsupported pixel
// format, sizes that overflow or exceed the file or the memory limit); every
// size is checked before anything is allocated. packedFormats: the FourCCs the
// plug-in registered; a FourCC DDS of any other code is refused, and a packed
// level must hold exactly the catalogue's stride times its height.
// Uncompressed and BC4/BC5 files become Bgra8 (Bgra16 for 16-bit gray and
// RGBA16); BC1 to BC3 are refused here (ReadDdsShape checks their headers).
Image ReadDds(const std::vector<uint8_t> &file, const std::vector<uint32_t> &packedFormats);
// The same checks, without reading a pixel: levels and faces sized, surfaces
// empty. `file` may be the start of a file of fileSize bytes.
Image ReadDdsShape(const std::vector<uint8_t> &file, const std::vector<uint32_t> &packedFormats, uint64_t fileSize);
// "DXT1" … "DXT5" or the DX10 name of BC1 to BC3 when the file is block-compressed; "" otherwise.
std::string DdsBlockCompression(const std::vector<uint8_t> &file);
// The same for every block-compressed kind, BC4 and BC5 too ("BC4 (ATI1)", "BC5_UNORM").
std::string DdsBlockName(const std::vector<uint8_t> &file);

// Every level, face and slice of the image; a Bgra16 image that is gray and
// opaque throughout in the 16-bit luminance layout. Throws Failure for a shape
// DDS cannot hold (a 2D texture with several faces, a cube without six).
std::vector<uint8_t> WriteDds(const Image &image);

} // namespace grayconv
