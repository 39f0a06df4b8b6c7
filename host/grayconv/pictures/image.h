// The host's own picture of a texture: the set's shape and one byte buffer per
// level of every face or slice. Files are read into it and written from it;
// the plug-in never sees it (PluginCodec copies it into host-owned textures).
#pragma once

#include <grayscale/plugin_api.h>
#include "texture_shape.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace grayconv {

// A file or conversion that cannot go on; the message names the reason.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most pixel memory one texture may take. Several copies of a texture are
// alive at once (file bytes, the host's records, the result), and all must fit
// in a 32-bit process.
inline constexpr uint64_t kMaxPixelBytes = uint64_t(512) << 20;

// Refuses a width x height picture, before anything is allocated for it, when
// its texture of bytesPerPixel passes the pixel limit. Beside the texture, the
// platform's decoder holds its own buffers while it reads (under Wine about
// three times the texture at 16 bits, twice at 8: 2.1 GB at most in all), which
// the large-address-aware process has room for.
void CheckReadSize(uint32_t width, uint32_t height, uint32_t bytesPerPixel);

// Overflow-checked size arithmetic for the sizes a file claims, before anything
// is allocated for them: nullopt once any step leaves 64 bits.
std::optional<uint64_t> CheckedMul(std::optional<uint64_t> a, std::optional<uint64_t> b);
std::optional<uint64_t> CheckedAdd(std::optional<uint64_t> a, std::optional<uint64_t> b);
// Row bytes of a level of w pixels at bitsPerPixel, rows on byte boundaries, times h rows.
std::optional<uint64_t> LevelBytes(uint32_t w, uint32_t h, uint32_t bitsPerPixel);
std::string ByteCountText(uint64_t bytes); // "1234 bytes (1.2 KiB)"

enum TextureType : int32_t { kTexture2D = 0, kTextureCube = 1, kTextureVolume = 2 };

// Level sizes, the full chain and faces or slices per level: the host's shape rules.
using refhost::FacesAt;
using refhost::FullChainLength;
using refhost::MipSize;

struct Surface {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

struct Image {
    ChannelFormat channelFormat = Channel8;
    DataType dataType = Opaque;
    uint32_t fourCC = 0; // packed images only
    int32_t textureType = kTexture2D;
    uint32_t width = 0, height = 0;
    int32_t depth = 1;
    std::vector<std::vector<Surface>> levels; // [level][face or slice]

    int32_t LevelCount() const { return int32_t(levels.size()); }
    uint64_t PixelBytes() const;
    std::string ShapeText() const; // "256 x 256, 9 levels, cube (6 faces)"
};

// A 2D, one-level Bgra8 or Bgra16 image of the given size, zero-filled; checks
// the memory limit. The level is built in place: one buffer, never a copy.
Image MakeOneLevel(uint32_t width, uint32_t height, ChannelFormat channelFormat, DataType dataType);
inline Image MakeBgra8(uint32_t width, uint32_t height, DataType dataType) {
    return MakeOneLevel(width, height, Channel8, dataType);
}

// A Bgra16 image as Bgra8 (the high byte of every sample).
void NarrowToBgra8(Image &image);

// Swaps the first and third channel of every pixel (BGRA <-> RGBA) of channelBytes-wide channels.
void SwapRedBlue(std::vector<uint8_t> &bytes, size_t channelBytes);

// "G4", "AG8": trailing spaces dropped, other unprintable bytes as \xNN.
std::string FourCCText(uint32_t fourCC);
// The first four characters, first in the lowest byte, padded with spaces.
uint32_t FourCCFromText(const std::string &text);

} // namespace grayconv
