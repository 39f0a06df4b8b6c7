// What the imaging codecs on Debian's libraries share (platform_images.cpp,
// tiff_images.cpp, bitmap_images.cpp): the frame a picture decodes into, in the
// layouts of the Windows build's codecs, and the decoders one kind borrows of
// another (an icon's PNG), each with its refusals in those codecs' words.
#pragma once

#include "formats/codec_messages.h"
#include "formats/file_kind.h"
#include "pictures/image.h"
#include "services/platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv::images {

inline uint32_t Le16(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t *p) { return Le16(p) | Le16(p + 2) << 16; }

// The layout the Windows build's codecs give a frame: its name there, whether
// it has alpha, whether it is read at 16 bits.
struct FrameLayout {
    const char *name;
    bool alpha, wide;
};

// A 2D one-level picture of the frame's size, its memory checked first.
inline Image Blank(uint32_t width, uint32_t height, FrameLayout layout, const char *kind) {
    if (width == 0 || height == 0) throw Failure(CodecStepText(CodecStep::ZeroSize, kind));
    return MakeOneLevel(width, height, layout.wide ? Channel16 : Channel8, layout.alpha ? WithAlpha : Opaque);
}

inline uint8_t *Row(Image &image, uint32_t y) {
    return image.levels[0][0].bytes.data() + size_t(y) * image.width * (image.channelFormat == Channel16 ? 8 : 4);
}

// Opaque layouts have full alpha whatever the file stores beside the colours.
inline void FillAlpha(Image &image) {
    std::vector<uint8_t> &b = image.levels[0][0].bytes;
    for (size_t i = 3; i < b.size(); i += 4) b[i] = 0xFF;
}

// libpng (platform_images.cpp).
Image DecodePng(const std::vector<uint8_t> &file);
// libtiff (tiff_images.cpp): the first directory; its size and layout name from the directory alone.
Image DecodeTiff(const std::vector<uint8_t> &file);
std::string DescribeTiff(const std::vector<uint8_t> &file, PictureSize &size);
std::vector<uint8_t> EncodeTiff(const Surface &level, PixelLayout layout);
// stb_image (bitmap_images.cpp); kind: the name in refusals.
Image DecodeBmp(const std::vector<uint8_t> &file);
Image DecodeIco(const std::vector<uint8_t> &file, const char *kind);

} // namespace grayconv::images
