// The fields of a DDS file's header, which the reader (dds.cpp) and the writer
// (dds_write.cpp) share: sizes, flags, offsets and little-endian words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grayconv::dds {

inline constexpr uint32_t kMagic = 0x20534444; // "DDS "
inline constexpr size_t kHeaderSize = 124;
inline constexpr size_t kPixelFormatSize = 32;
inline constexpr size_t kDataOffset = 4 + kHeaderSize;
inline constexpr uint64_t kMaxSurfaces = 1 << 16;

enum : uint32_t {
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PITCH = 0x8,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_MIPMAPCOUNT = 0x20000,
    DDSD_LINEARSIZE = 0x80000,
    DDSD_DEPTH = 0x800000,
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_ALPHA = 0x2,
    DDPF_FOURCC = 0x4,
    DDPF_RGB = 0x40,
    DDPF_LUMINANCE = 0x20000,
    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_MIPMAP = 0x400000,
    DDSCAPS2_CUBEMAP = 0x200,
    DDSCAPS2_ALLFACES = 0xFC00,
    DDSCAPS2_VOLUME = 0x200000,
};

// The Direct3D 9 code of 64-bit A16B16G16R16: red in the lowest word.
inline constexpr uint32_t kFourCCRgba16 = 36;
inline constexpr uint32_t kFourCCDx10 = 0x30315844; // "DX10"
// The DX10 extension header after the pixel-format block: format, dimension, flags, array size, flags 2.
inline constexpr size_t kDx10Size = 20;
inline constexpr uint32_t kDx10Texture2D = 3, kDx10Texture3D = 4, kDx10MiscCube = 0x4;

// Byte offsets inside the 124-byte header.
enum : size_t {
    kSize = 0, kFlags = 4, kHeight = 8, kWidth = 12, kPitchOrLinearSize = 16, kDepth = 20,
    kMipMapCount = 24, kPfSize = 72, kPfFlags = 76, kPfFourCC = 80, kPfBitCount = 84,
    kPfRMask = 88, kPfGMask = 92, kPfBMask = 96, kPfAMask = 100, kCaps = 104, kCaps2 = 108,
};

inline uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

} // namespace grayconv::dds
