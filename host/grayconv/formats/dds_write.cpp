/*
 * Turns an image into the bytes of a complete DDS file in memory. The shape is checked first,
 * because the later steps index levels and faces without checks of their own. The header is then
 * filled in, and choosing its pixel format also yields a Store value, which tells the surface loop
 * whether to copy bytes, reorder channels or reduce to gray. Header and pixel data agree only
 * while both follow that one value.
 */
#include "formats/dds.h"

#include "formats/dds_header.h"
#include "pictures/packed_formats.h"
#include "pictures/pixel_layout.h"

#include <algorithm>

namespace grayconv {

using namespace dds;

namespace {

// What passes here lets WritePixelFormat read levels[0][0] and the cube loop in WriteDds index six
// faces. The depth field counts faces for a cube and slices for a volume.
void CheckWritableShape(const Image &image) {
    if (image.textureType == kTexture2D && image.depth != 1)
        throw Failure("a 2D texture of " + std::to_string(image.depth) + " faces has no DDS form");
    if (image.textureType == kTextureCube && image.depth != 6)
        throw Failure("a cube map of " + std::to_string(image.depth) + " faces has no DDS form");
    if (image.textureType != kTexture2D && image.textureType != kTextureCube && image.textureType != kTextureVolume)
        throw Failure("texture type " + std::to_string(image.textureType) + " has no DDS form");
    if (image.levels.empty() || image.levels[0].empty()) throw Failure("the texture has no levels to write");
    for (int32_t i = 0; i < image.LevelCount(); ++i) {
        // FacesAt gives the number of surfaces expected at level i, so a missing or extra face or
        // slice is refused here.
        if (int32_t(image.levels[size_t(i)].size()) != FacesAt(image.textureType, image.depth, i))
            throw Failure("level " + std::to_string(i) + " has the wrong number of faces");
        for (const Surface &s : image.levels[size_t(i)])
            if (s.width != MipSize(image.width, i) || s.height != MipSize(image.height, i))
                throw Failure("level " + std::to_string(i) + " is not half the size of the level above it");
    }
}

// How the host's surfaces are stored.
enum class Store { AsIs, RedFirst16, Gray16 };

// A Bgra16 texture whose every pixel is gray and opaque (the decoded G16) fits
// the 16-bit luminance layout, which other readers take where they refuse 64-bit RGBA.
bool AllGray16(const Image &image) {
    // One header describes all surfaces, so a single coloured or translucent surface in a small
    // mip level sends the whole image to 64-bit RGBA.
    for (const auto &faces : image.levels)
        for (const Surface &s : faces)
            if (ExactLayouts(s, Channel16).front() != PixelLayout::Gray16) return false;
    return true;
}

// The pixel-format block, the pitch or linear size and its flag.
Store WritePixelFormat(const Image &image, uint8_t *h, uint32_t &flags) {
    // Packed data has no plain row pitch, so the header carries the byte size of the first surface
    // of the top level instead. A FourCC missing from the catalogue leaves the bit count at zero.
    if (image.channelFormat == ChannelPacked) {
        flags |= DDSD_LINEARSIZE;
        Put32(h + kPitchOrLinearSize, uint32_t(image.levels[0][0].bytes.size()));
        Put32(h + kPfFlags, DDPF_FOURCC);
        Put32(h + kPfFourCC, image.fourCC);
        if (const auto *format = FindPackedFormat(image.fourCC))
            Put32(h + kPfBitCount, uint32_t(format->BitsPerPixel()));
        return Store::AsIs;
    }
    // This has to come before the general 16-bit case below, which would otherwise take gray
    // images too. At two bytes a pixel, a width of 300 gives a pitch of 600.
    if (image.channelFormat == Channel16 && AllGray16(image)) {
        flags |= DDSD_PITCH;
        Put32(h + kPitchOrLinearSize, image.width * 2);
        Put32(h + kPfFlags, DDPF_LUMINANCE);
        Put32(h + kPfBitCount, 16);
        Put32(h + kPfRMask, 0xFFFFu);
        return Store::Gray16;
    }
    // Four channels of two bytes make eight bytes a pixel, so a width of 300 gives a pitch of
    // 2400. The code written here promises red first, which AppendSurface fulfils on seeing
    // RedFirst16.
    if (image.channelFormat == Channel16) {
        flags |= DDSD_PITCH;
        Put32(h + kPitchOrLinearSize, image.width * 8);
        Put32(h + kPfFlags, DDPF_FOURCC);
        Put32(h + kPfFourCC, kFourCCRgba16);
        return Store::RedFirst16;
    }
    if (image.channelFormat != Channel8)
        throw Failure("channel format " + std::to_string(image.channelFormat) + " has no DDS form");
    flags |= DDSD_PITCH;
    Put32(h + kPitchOrLinearSize, image.width * 4);
    // The alpha mask always: readers that see none take 24-bit pixels (the
    // plug-in's opaque results have full alpha, so nothing is claimed falsely).
    Put32(h + kPfFlags, DDPF_RGB | DDPF_ALPHAPIXELS);
    Put32(h + kPfBitCount, 32);
    // Read as a little-endian word, these masks mean the bytes blue, green, red, alpha, which is
    // the surfaces' own order, so they are stored as is.
    Put32(h + kPfRMask, 0x00FF0000u);
    Put32(h + kPfGMask, 0x0000FF00u);
    Put32(h + kPfBMask, 0x000000FFu);
    Put32(h + kPfAMask, 0xFF000000u);
    return Store::AsIs;
}

// The header: shape, sizes, caps and the pixel format.
Store WriteHeaderFields(const Image &image, uint8_t *h) {
    uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    uint32_t caps = DDSCAPS_TEXTURE, caps2 = 0;
    if (image.LevelCount() > 1) {
        flags |= DDSD_MIPMAPCOUNT;
        caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    }
    if (image.textureType == kTextureCube) {
        caps |= DDSCAPS_COMPLEX;
        caps2 |= DDSCAPS2_CUBEMAP | DDSCAPS2_ALLFACES;
    } else if (image.textureType == kTextureVolume) {
        flags |= DDSD_DEPTH;
        caps |= DDSCAPS_COMPLEX;
        caps2 |= DDSCAPS2_VOLUME;
        Put32(h + kDepth, uint32_t(image.depth));
    }
    Put32(h + kSize, kHeaderSize);
    Put32(h + kHeight, image.height);
    Put32(h + kWidth, image.width);
    // The count is written even when it is 1, while the flag that declares it is set only for a
    // real mip chain.
    Put32(h + kMipMapCount, uint32_t(image.LevelCount()));
    Put32(h + kPfSize, kPixelFormatSize);
    // Must run before the flags are stored, since it adds the pitch or linear size bit to them.
    const Store store = WritePixelFormat(image, h, flags);
    Put32(h + kFlags, flags);
    Put32(h + kCaps, caps);
    Put32(h + kCaps2, caps2);
    return store;
}

// Surfaces follow one another with no padding or separator, so a reader finds each one only by
// computing the sizes of those before it.
void AppendSurface(const Surface &s, Store store, std::vector<uint8_t> &out) {
    if (store == Store::AsIs) {
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    } else if (store == Store::Gray16) {
        const std::vector<uint8_t> words = RowsInLayout(s, PixelLayout::Gray16, 0, s.height);
        out.insert(out.end(), words.begin(), words.end());
    } else {
        // The surface is const and the swap works in place, so it is done on a copy.
        std::vector<uint8_t> swapped = s.bytes;
        SwapRedBlue(swapped, 2);
        out.insert(out.end(), swapped.begin(), swapped.end());
    }
}

} // namespace

std::vector<uint8_t> WriteDds(const Image &image) {
    CheckWritableShape(image);
    // Starting from zeros means that reserved fields, and the masks and depth that do not apply,
    // need no writing.
    std::vector<uint8_t> out(kDataOffset, 0);
    Put32(out.data(), kMagic);
    const Store store = WriteHeaderFields(image, out.data() + 4);
    // Reserving may move the buffer, so it waits until the header has been written through a raw
    // pointer. It only saves reallocations; the cap limits the reservation, not the output.
    out.reserve(size_t(std::min<uint64_t>(kDataOffset + image.PixelBytes(), kMaxPixelBytes)));
    // DDS keeps each cube face together with its whole mip chain: with three levels, face 0 levels
    // 0, 1, 2, then face 1 level 0. Volumes go the other way, all slices of a level before the
    // next level.
    if (image.textureType == kTextureCube) {
        for (int32_t face = 0; face < 6; ++face)
            for (const auto &faces : image.levels) AppendSurface(faces[size_t(face)], store, out);
    } else {
        for (const auto &faces : image.levels)
            for (const Surface &s : faces) AppendSurface(s, store, out);
    }
    return out;
}

} // namespace grayconv
