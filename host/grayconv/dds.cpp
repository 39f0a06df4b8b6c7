/*
 * Converts between the bytes of a DDS file and the host's Image. Reading turns the header into a
 * Layout and a shape, proves that all levels and faces fit the file, and only then copies pixels
 * in file order. Writing checks the shape, fills the header while choosing flags by texture type
 * and channel format, and appends the surfaces in that same order. Both directions share the
 * header offsets and flags and swap red and blue where the file stores red first, so a change to
 * one side needs its match on the other.
 */
#include "dds.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace grayconv {

namespace {

constexpr uint32_t kMagic = 0x20534444; // "DDS "
constexpr size_t kHeaderSize = 124;
constexpr size_t kPixelFormatSize = 32;
// Four bytes of magic and 124 of header: the pixels start at byte 128.
constexpr size_t kDataOffset = 4 + kHeaderSize;
// Counted over all levels, so a volume of 65536 slices passes with one level but not with a mip
// chain.
constexpr uint64_t kMaxSurfaces = 1 << 16;

// The prefix tells the header word a bit belongs to: DDSD_ in kFlags, DDPF_ in kPfFlags, DDSCAPS_
// in kCaps and DDSCAPS2_ in kCaps2. Bits of different words share values, so they must not be
// mixed.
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
    DDPF_FOURCC = 0x4,
    DDPF_RGB = 0x40,
    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_MIPMAP = 0x400000,
    DDSCAPS2_CUBEMAP = 0x200,
    DDSCAPS2_ALLFACES = 0xFC00,
    DDSCAPS2_VOLUME = 0x200000,
};

// The Direct3D 9 code of 64-bit A16B16G16R16: red in the lowest word.
constexpr uint32_t kFourCCRgba16 = 36;
constexpr uint32_t kFourCCDx10 = 0x30315844; // "DX10"

// Byte offsets inside the 124-byte header.
enum : size_t {
    // Counted from behind the magic, so they are added to a pointer 4 bytes into the file. The kPf
    // fields lie in the pixel-format block, which starts at 72.
    kSize = 0, kFlags = 4, kHeight = 8, kWidth = 12, kPitchOrLinearSize = 16, kDepth = 20,
    kMipMapCount = 24, kPfSize = 72, kPfFlags = 76, kPfFourCC = 80, kPfBitCount = 84,
    kPfRMask = 88, kPfGMask = 92, kPfBMask = 96, kPfAMask = 100, kCaps = 104, kCaps2 = 108,
};

// Put together byte by byte, which gives little-endian order on any machine and asks no alignment
// of `p`.
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// What a pixel-format block describes, and how big one level of it is.
struct Layout {
    ChannelFormat channelFormat;
    DataType dataType;
    uint32_t fourCC;
    // 0 for a packed format until ReadDds works it out from the size of level 0.
    uint32_t bitsPerPixel;
    bool redFirst; // channels stored R, G, B, A: swapped to the host's B, G, R, A
};

// Accepts a fixed set of layouts and throws Failure for the rest. A FourCC decides alone when its
// flag is set; the bit count and masks are then not consulted.
Layout ReadPixelFormat(const uint8_t *h, const std::vector<uint32_t> &packedFormats) {
    const uint32_t flags = Get32(h + kPfFlags);
    const uint32_t bitCount = Get32(h + kPfBitCount);
    if (flags & DDPF_FOURCC) {
        const uint32_t fourCC = Get32(h + kPfFourCC);
        // Tested before the plug-in's list, so this code means 64-bit RGBA even if the plug-in
        // registered the same number.
        if (fourCC == kFourCCRgba16) return {Channel16, WithAlpha, 0, 64, true};
        if (fourCC == kFourCCDx10) throw Failure("unsupported pixel format: DDS files with the DX10 header are not read");
        if (std::find(packedFormats.begin(), packedFormats.end(), fourCC) == packedFormats.end())
            throw Failure("unsupported pixel format: FourCC '" + FourCCText(fourCC) +
                          "' is not one of the plug-in's formats");
        // The FourCC does not say how many bits a pixel takes, so 0 is left for ReadDds to
        // replace.
        return {ChannelPacked, Opaque, fourCC, 0, false};
    }
    if ((flags & DDPF_RGB) && bitCount == 32) {
        const uint32_t r = Get32(h + kPfRMask), g = Get32(h + kPfGMask), b = Get32(h + kPfBMask);
        // Without the alpha flag the mask field is taken as 0, so leftover bits in it do not get
        // an opaque file refused.
        const uint32_t a = (flags & DDPF_ALPHAPIXELS) ? Get32(h + kPfAMask) : 0;
        const DataType dataType = a == 0xFF000000u ? WithAlpha : Opaque;
        // Green has the same place in BGRA and RGBA, so it is checked once and the red and blue
        // masks then tell the order. An alpha mask other than none or the top byte is refused.
        if (g == 0x0000FF00u && (a == 0 || a == 0xFF000000u)) {
            if (r == 0x00FF0000u && b == 0x000000FFu) return {Channel8, dataType, 0, 32, false};
            if (r == 0x000000FFu && b == 0x00FF0000u) return {Channel8, dataType, 0, 32, true};
        }
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "unsupported pixel format (flags 0x%X, %u bits, masks R 0x%08X G 0x%08X B 0x%08X A 0x%08X); "
                  "only 32-bit BGRA or RGBA, 64-bit RGBA16 and the plug-in's formats are read",
                  flags, bitCount, Get32(h + kPfRMask), Get32(h + kPfGMask), Get32(h + kPfBMask),
                  Get32(h + kPfAMask));
    throw Failure(text);
}

// Packed rows hold a whole number of bytes of a power-of-two bit count per
// pixel; the level-0 size in the header tells which.
uint32_t PackedBitsPerPixel(uint32_t width, uint32_t height, uint32_t linearSize) {
    // An 8 x 8 level of 32 bytes fails at 1 bit (8 bytes) and 2 bits (16 bytes) and fits at 4. Two
    // counts can fit the same size only if a row takes a single byte under both; narrower levels
    // then also take one byte a row under both, so the smallest count reads them correctly.
    for (uint32_t bits = 1; bits <= 64; bits *= 2)
        if (LevelBytes(width, height, bits) == uint64_t(linearSize)) return bits;
    throw Failure("the header's level size of " + std::to_string(linearSize) +
                  " bytes fits no packed layout of a " + std::to_string(width) + " x " +
                  std::to_string(height) + " level");
}

} // namespace

// The size is tested first, since Get32 reads four bytes.
bool HasDdsMagic(const std::vector<uint8_t> &file) { return file.size() >= 4 && Get32(file.data()) == kMagic; }

Image ReadDds(const std::vector<uint8_t> &file, const std::vector<uint32_t> &packedFormats) {
    if (!HasDdsMagic(file)) throw Failure("not a DDS file (wrong magic)");
    // From here on every header field lies inside the buffer, and the subtractions of kDataOffset
    // below cannot wrap.
    if (file.size() < kDataOffset)
        throw Failure("truncated: " + std::to_string(file.size()) + " bytes, shorter than a DDS header");
    const uint8_t *h = file.data() + 4;
    if (Get32(h + kSize) != kHeaderSize || Get32(h + kPfSize) != kPixelFormatSize)
        throw Failure("not a DDS file (bad header size)");

    Layout layout = ReadPixelFormat(h, packedFormats);
    Image image;
    image.channelFormat = layout.channelFormat;
    image.dataType = layout.dataType;
    image.fourCC = layout.fourCC;
    image.width = Get32(h + kWidth);
    image.height = Get32(h + kHeight);
    if (image.width == 0 || image.height == 0) throw Failure("the header gives a size of 0 pixels");

    const uint32_t caps2 = Get32(h + kCaps2);
    // Tested before the volume bit, so a header with both is read as a cube. The image's depth
    // then holds the number of faces, 6, and the header's depth field is not used.
    if (caps2 & DDSCAPS2_CUBEMAP) {
        if ((caps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES) throw Failure("cube maps without all six faces are not read");
        image.textureType = kTextureCube;
        image.depth = 6;
    } else if ((caps2 & DDSCAPS2_VOLUME) && (Get32(h + kFlags) & DDSD_DEPTH)) {
        image.textureType = kTextureVolume;
        // Capped before the conversion, because a larger value would turn negative. So large a
        // depth does not get through: it is far above the limit on surfaces.
        image.depth = int32_t(std::min<uint32_t>(Get32(h + kDepth), INT32_MAX));
        if (image.depth < 1) throw Failure("the header gives a volume of 0 slices");
    }

    const uint32_t mipCount = Get32(h + kMipMapCount);
    // A count of 0 means that the header records no chain, which still leaves the one level of the
    // texture itself.
    const int32_t levels = mipCount == 0 ? 1 : int32_t(std::min<uint32_t>(mipCount, INT32_MAX));
    // The slices of a volume shrink from level to level as well, so its depth counts towards the
    // chain: a 4 x 4 volume of 16 slices may have 5 levels (16, 8, 4, 2, 1). The six faces of a
    // cube do not shrink and are left out.
    const uint32_t largest = image.textureType == kTextureVolume ? std::max<uint32_t>(image.width, uint32_t(image.depth)) : image.width;
    const int32_t maxLevels = FullChainLength(largest, image.height);
    if (levels > maxLevels)
        throw Failure("the header claims " + std::to_string(mipCount) + " levels; a texture of this size has at most " +
                      std::to_string(maxLevels));

    // The size field of the header is used for packed formats only; for the others the pixel
    // format already gives the bits.
    if (layout.channelFormat == ChannelPacked)
        layout.bitsPerPixel = PackedBitsPerPixel(image.width, image.height, Get32(h + kPitchOrLinearSize));

    // Every size first, with checked arithmetic: nothing is allocated for a file that cannot hold it.
    std::optional<uint64_t> total = 0;
    uint64_t surfaces = 0;
    // A 4 x 4 BGRA cube with 3 levels adds 6 x 64, 6 x 16 and 6 x 4 bytes: 504 bytes in 18
    // surfaces.
    for (int32_t i = 0; i < levels; ++i) {
        const int32_t faces = FacesAt(image.textureType, image.depth, i);
        surfaces += uint64_t(faces);
        total = CheckedAdd(total, CheckedMul(LevelBytes(MipSize(image.width, i), MipSize(image.height, i), layout.bitsPerPixel),
                                             uint64_t(faces)));
    }
    // An empty total stands for an overflow, so this test has to come before the total is
    // dereferenced below.
    if (!total) throw Failure("the header's sizes overflow");
    // Each level of each slice costs a record besides its pixels.
    if (surfaces > kMaxSurfaces)
        throw Failure("too many faces and slices: " + std::to_string(surfaces) + " over all levels, more than " +
                      std::to_string(kMaxSurfaces));
    if (*total > kMaxPixelBytes)
        throw Failure("too large: the header claims " + ByteCountText(*total) + " of pixels, more than the limit of " +
                      ByteCountText(kMaxPixelBytes));
    // Only a shortage is an error; bytes behind the last surface are ignored.
    if (*total > file.size() - kDataOffset)
        throw Failure("truncated: the header claims " + ByteCountText(*total) + " of pixel data, the file holds " +
                      ByteCountText(file.size() - kDataOffset));

    image.levels.resize(size_t(levels));
    // All records exist before the first copy because a cube fills them face by face, coming back
    // to level 0 for each new face.
    for (int32_t i = 0; i < levels; ++i) image.levels[size_t(i)].resize(size_t(FacesAt(image.textureType, image.depth, i)));
    // Cube maps store face by face (each with its chain); 2D and volumes level by level.
    const uint8_t *p = file.data() + kDataOffset;
    // Copies the next surface and moves `p` behind it, so the calls must follow the order in the
    // file. The check of the total keeps `p` within it.
    auto take = [&](int32_t level, int32_t face) {
        Surface &s = image.levels[size_t(level)][size_t(face)];
        s.width = MipSize(image.width, level);
        s.height = MipSize(image.height, level);
        // Dereferenced without a test, since the loop over the sizes has already ruled out an
        // overflow.
        const size_t n = size_t(*LevelBytes(s.width, s.height, layout.bitsPerPixel));
        s.bytes.assign(p, p + n);
        // The quotient is the bytes per channel: 1 for 32-bit pixels, 2 for 64-bit ones.
        if (layout.redFirst) SwapRedBlue(s.bytes, layout.bitsPerPixel / 32);
        p += n;
    };
    if (image.textureType == kTextureCube) {
        for (int32_t face = 0; face < 6; ++face)
            for (int32_t level = 0; level < levels; ++level) take(level, face);
    } else {
        for (int32_t level = 0; level < levels; ++level)
            for (int32_t face = 0; face < FacesAt(image.textureType, image.depth, level); ++face) take(level, face);
    }
    return image;
}

// Refuses a shape before it writes anything: the header holds only the size of level 0, and a
// reader derives the other levels from it.
std::vector<uint8_t> WriteDds(const Image &image) {
    if (image.textureType == kTexture2D && image.depth != 1)
        throw Failure("a 2D texture of " + std::to_string(image.depth) + " faces has no DDS form");
    if (image.textureType == kTextureCube && image.depth != 6)
        throw Failure("a cube map of " + std::to_string(image.depth) + " faces has no DDS form");
    if (image.textureType != kTexture2D && image.textureType != kTextureCube && image.textureType != kTextureVolume)
        throw Failure("texture type " + std::to_string(image.textureType) + " has no DDS form");
    if (image.levels.empty() || image.levels[0].empty()) throw Failure("the texture has no levels to write");
    for (int32_t i = 0; i < image.LevelCount(); ++i) {
        // The cube loop at the end relies on this check when it indexes six faces in each level.
        if (int32_t(image.levels[size_t(i)].size()) != FacesAt(image.textureType, image.depth, i))
            throw Failure("level " + std::to_string(i) + " has the wrong number of faces");
        for (const Surface &s : image.levels[size_t(i)])
            if (s.width != MipSize(image.width, i) || s.height != MipSize(image.height, i))
                throw Failure("level " + std::to_string(i) + " is not half the size of the level above it");
    }

    // Zeroed, so header fields that are not set below, such as the masks of a packed format, are
    // written as 0.
    std::vector<uint8_t> out(kDataOffset, 0);
    Put32(out.data(), kMagic);
    uint8_t *h = out.data() + 4;
    const Surface &first = image.levels[0][0];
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
    Put32(h + kMipMapCount, uint32_t(image.LevelCount()));
    Put32(h + kPfSize, kPixelFormatSize);
    bool redFirst = false;
    if (image.channelFormat == ChannelPacked) {
        flags |= DDSD_LINEARSIZE;
        // The bytes of one face or slice of level 0. ReadDds finds the bits per pixel from this
        // number, so a total over all levels would make the file unreadable.
        Put32(h + kPitchOrLinearSize, uint32_t(first.bytes.size()));
        Put32(h + kPfFlags, DDPF_FOURCC);
        Put32(h + kPfFourCC, image.fourCC);
    } else if (image.channelFormat == Channel16) {
        flags |= DDSD_PITCH;
        // The pitch is the bytes in a row, at 8 bytes a pixel.
        Put32(h + kPitchOrLinearSize, image.width * 8);
        Put32(h + kPfFlags, DDPF_FOURCC);
        Put32(h + kPfFourCC, kFourCCRgba16);
        // The host keeps blue first but this code promises red first, so `put` swaps the channels.
        redFirst = true;
    } else if (image.channelFormat == Channel8) {
        flags |= DDSD_PITCH;
        Put32(h + kPitchOrLinearSize, image.width * 4);
        // An opaque image gets neither the alpha flag nor an alpha mask, which is how
        // ReadPixelFormat recognises it as Opaque again.
        const bool alpha = image.dataType == WithAlpha;
        Put32(h + kPfFlags, alpha ? DDPF_RGB | DDPF_ALPHAPIXELS : uint32_t(DDPF_RGB));
        Put32(h + kPfBitCount, 32);
        Put32(h + kPfRMask, 0x00FF0000u);
        Put32(h + kPfGMask, 0x0000FF00u);
        Put32(h + kPfBMask, 0x000000FFu);
        Put32(h + kPfAMask, alpha ? 0xFF000000u : 0);
    } else {
        throw Failure("channel format " + std::to_string(image.channelFormat) + " has no DDS form");
    }
    // Written last because the branches above still add bits to these words.
    Put32(h + kFlags, flags);
    Put32(h + kCaps, caps);
    Put32(h + kCaps2, caps2);

    // Only spares reallocations; the cap limits what is set aside, not what can be written.
    out.reserve(size_t(std::min<uint64_t>(kDataOffset + image.PixelBytes(), kMaxPixelBytes)));
    auto put = [&](const Surface &s) {
        if (!redFirst) {
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
            return;
        }
        // The image is const, so the swap works on a copy.
        std::vector<uint8_t> swapped = s.bytes;
        SwapRedBlue(swapped, 2);
        out.insert(out.end(), swapped.begin(), swapped.end());
    };
    // Must match the order in which ReadDds takes the surfaces: whole chains face by face for a
    // cube, whole levels otherwise.
    if (image.textureType == kTextureCube) {
        for (int32_t face = 0; face < 6; ++face)
            for (const auto &faces : image.levels) put(faces[size_t(face)]);
    } else {
        for (const auto &faces : image.levels)
            for (const Surface &s : faces) put(s);
    }
    return out;
}

} // namespace grayconv
