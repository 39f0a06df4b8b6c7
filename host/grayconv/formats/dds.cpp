/*
 * Reads DDS files into the host's Image in two stages. ReadHeader checks the framing, pixel
 * format, texture type, level count and sizes, and builds an Image whose surfaces have sizes but
 * no bytes; ReadDds then walks the pixel data once, in file order, filling those surfaces. A
 * Layout, chosen once from the header, ties the stages together: it gives the sizes on both sides
 * and the way to unpack. BC1 to BC3 stop after the first stage, and ReadDdsShape hands their shape
 * to callers that use the platform's decoder. Anything refused throws Failure.
 */
#include "formats/dds.h"

#include "formats/bc_decode.h"
#include "formats/dds_header.h"
#include "pictures/packed_formats.h"
#include "pictures/pixel_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace grayconv {

using namespace dds;

namespace {

// How a file's pixels become the host's: chosen once per file, run once per surface.
enum class Unpack {
    // ReadDds copies these surfaces whole, without calling UnpackSurface.
    Copy,         // the host's own layout (Bgra8, Bgra16, packed)
    RedFirst,     // 32-bit R, G, B, A: red and blue swapped
    NoAlpha,      // 32-bit B, G, R, X: X set to 255
    RedFirstNoAlpha,
    Bgr24,        // 24-bit B, G, R
    Rgb24,        // 24-bit R, G, B
    Gray8,        // L8: gray into blue, green and red
    Alpha8,       // A8: alpha, colour 0
    GrayAlpha8,   // A8L8 (and R8G8): gray byte, then alpha byte
    Gray16,       // L16 (and R16): a little-endian word into Bgra16
    Rgba16,       // 64-bit R, G, B, A words: red and blue swapped
    Bc4,          // BC4 blocks: gray
    Bc5,          // BC5 blocks: gray, then alpha
    // ReadDds refuses these; only their header is checked here.
    Platform,     // BC1 to BC3 blocks: left to the platform's decoder
};

// What a pixel-format block describes, and how big one pixel of it is in the file.
struct Layout {
    ChannelFormat channelFormat;
    DataType dataType;
    // Set only for the plug-in's packed formats; 0 for everything that is unpacked, blocks
    // included.
    uint32_t fourCC;
    uint32_t fileBits; // bits per pixel in the file; 0 for blocks
    Unpack unpack;
    // Non-zero makes FileLevelBytes count blocks instead of bits, so a block layout may leave
    // fileBits at 0.
    uint32_t blockBytes = 0; // of one 4 x 4 block; 0: not block-compressed
};

// Bytes of a w x h level in the file.
std::optional<uint64_t> FileLevelBytes(const Layout &l, uint32_t w, uint32_t h) {
    if (!l.blockBytes) return LevelBytes(w, h, l.fileBits);
    // Part blocks are stored whole: a 5 x 5 level of 8-byte blocks has 2 x 2 of them, 32 bytes.
    // Widening to 64 bits first keeps the + 3 from wrapping for sizes near the 32-bit limit.
    return CheckedMul(CheckedMul((uint64_t(w) + 3) / 4, (uint64_t(h) + 3) / 4), l.blockBytes);
}

// Bits of one host pixel of a layout (packed: the file's own).
uint32_t HostBits(const Layout &l) {
    // Blocks are Channel8, so they come out at 32 bits a pixel whatever they took in the file: a 4
    // x 4 BC1 block grows from 8 bytes to 64.
    return l.channelFormat == Channel8 ? 32 : l.channelFormat == Channel16 ? 64 : l.fileBits;
}

// The block-compressed kinds by FourCC or DX10 code: BC1 to BC3 through the
// platform's decoder, BC4 and BC5 by grayconv's own.
struct BlockKind {
    const char *name;
    // Up to two DX10 codes, the plain and the sRGB one; 0 marks an unused place.
    uint32_t fourCC, dxgi[2];
    Unpack unpack;
    uint32_t blockBytes;
};
// The signed BC4 and BC5 codes, 81 and 84, are left out on purpose of reading: DxgiName knows them
// only so that the refusal can name them.
const BlockKind kBlockKinds[] = {
    {"DXT1", FourCCFromText("DXT1"), {71, 72}, Unpack::Platform, 8},
    {"DXT2", FourCCFromText("DXT2"), {0, 0}, Unpack::Platform, 16},
    {"DXT3", FourCCFromText("DXT3"), {74, 75}, Unpack::Platform, 16},
    {"DXT4", FourCCFromText("DXT4"), {0, 0}, Unpack::Platform, 16},
    {"DXT5", FourCCFromText("DXT5"), {77, 78}, Unpack::Platform, 16},
    {"ATI1", FourCCFromText("ATI1"), {80, 0}, Unpack::Bc4, 8},
    {"BC4U", FourCCFromText("BC4U"), {0, 0}, Unpack::Bc4, 8},
    {"ATI2", FourCCFromText("ATI2"), {83, 0}, Unpack::Bc5, 16},
    {"BC5U", FourCCFromText("BC5U"), {0, 0}, Unpack::Bc5, 16},
};

// dxgi: the DX10 header's format when fourCC is "DX10".
const BlockKind *FindBlockKind(uint32_t fourCC, uint32_t dxgi) {
    // A FourCC other than DX10 is compared by itself and dxgi is ignored. For DX10 only the code
    // counts, and 0 must be kept out: it would match the unused places, DXT2's first.
    for (const BlockKind &k : kBlockKinds)
        if (fourCC != kFourCCDx10 ? fourCC == k.fourCC : dxgi != 0 && (dxgi == k.dxgi[0] || dxgi == k.dxgi[1]))
            return &k;
    return nullptr;
}

std::string DxgiName(uint32_t format) {
    static const struct {
        uint32_t code;
        const char *name;
    } kNames[] = {{2, "R32G32B32A32_FLOAT"}, {10, "R16G16B16A16_FLOAT"}, {11, "R16G16B16A16_UNORM"},
                  {24, "R10G10B10A2_UNORM"}, {28, "R8G8B8A8_UNORM"}, {29, "R8G8B8A8_UNORM_SRGB"},
                  {41, "R32_FLOAT"}, {49, "R8G8_UNORM"}, {54, "R16_FLOAT"}, {56, "R16_UNORM"},
                  {61, "R8_UNORM"}, {65, "A8_UNORM"}, {71, "BC1_UNORM"}, {72, "BC1_UNORM_SRGB"},
                  {74, "BC2_UNORM"}, {75, "BC2_UNORM_SRGB"}, {77, "BC3_UNORM"}, {78, "BC3_UNORM_SRGB"},
                  {80, "BC4_UNORM"}, {81, "BC4_SNORM"}, {83, "BC5_UNORM"}, {84, "BC5_SNORM"},
                  {85, "B5G6R5_UNORM"}, {86, "B5G5R5A1_UNORM"},
                  {87, "B8G8R8A8_UNORM"}, {88, "B8G8R8X8_UNORM"}, {91, "B8G8R8A8_UNORM_SRGB"},
                  {93, "B8G8R8X8_UNORM_SRGB"}, {95, "BC6H_UF16"}, {96, "BC6H_SF16"}, {98, "BC7_UNORM"},
                  {99, "BC7_UNORM_SRGB"}};
    for (const auto &n : kNames)
        if (n.code == format) return n.name;
    // A code outside the table still gets a usable text: 70 gives "DXGI format 70".
    return "DXGI format " + std::to_string(format);
}

// The name of a block-compressed kind (with `platformOnly`, only of those the
// platform's decoder reads); "" for others.
std::string BlockCompressedName(uint32_t fourCC, uint32_t dxgiFormat, bool platformOnly) {
    const BlockKind *kind = FindBlockKind(fourCC, dxgiFormat);
    if (!kind || (platformOnly && kind->unpack != Unpack::Platform)) return "";
    // The name follows the way the file states its format: "BC1_UNORM" from a DX10 header, "DXT1"
    // from a FourCC, and "BC4 (ATI1)" for the kinds decoded here, whose FourCC does not say BC4 or
    // BC5.
    if (fourCC == kFourCCDx10) return DxgiName(dxgiFormat);
    if (kind->unpack == Unpack::Platform) return kind->name;
    return std::string(kind->unpack == Unpack::Bc4 ? "BC4" : "BC5") + " (" + kind->name + ")";
}

Layout BlockLayout(const BlockKind &kind) {
    // BC4 has one channel, read as gray, so it is the one block kind marked opaque. The two zeros
    // are fourCC and fileBits.
    return {Channel8, kind.unpack == Unpack::Bc4 ? Opaque : WithAlpha, 0, 0, kind.unpack, kind.blockBytes};
}

Layout DxgiLayout(uint32_t format) {
    // An sRGB code shares the layout of its plain twin: the bytes are taken over without any
    // conversion of the values.
    switch (format) {
    case 28: case 29: return {Channel8, WithAlpha, 0, 32, Unpack::RedFirst};
    case 87: case 91: return {Channel8, WithAlpha, 0, 32, Unpack::Copy};
    case 88: case 93: return {Channel8, Opaque, 0, 32, Unpack::NoAlpha};
    case 61: return {Channel8, Opaque, 0, 8, Unpack::Gray8};
    case 65: return {Channel8, WithAlpha, 0, 8, Unpack::Alpha8};
    case 49: return {Channel8, WithAlpha, 0, 16, Unpack::GrayAlpha8};
    case 56: return {Channel16, Opaque, 0, 16, Unpack::Gray16};
    default: break;
    }
    // Asked after the switch, whose codes are all uncompressed; whatever neither knows is refused
    // by name.
    if (const BlockKind *kind = FindBlockKind(kFourCCDx10, format)) return BlockLayout(*kind);
    throw Failure("unsupported pixel format: " + DxgiName(format) +
                  " (of the DX10 formats only R8G8B8A8, B8G8R8A8, B8G8R8X8, R8, A8, R8G8, R16 and BC1 to BC5 "
                  "are read)");
}

// Picks the Layout from the header's pixel-format block. A FourCC is settled first and never falls
// through to the masks. `dx10` may point at the end of the file, so it is read only for the DX10
// code, for which CheckFraming has made sure of the bytes.
Layout ReadPixelFormat(const uint8_t *h, const uint8_t *dx10, const std::vector<uint32_t> &packedFormats) {
    const uint32_t flags = Get32(h + kPfFlags);
    const uint32_t bitCount = Get32(h + kPfBitCount);
    const uint32_t r = Get32(h + kPfRMask), g = Get32(h + kPfGMask), b = Get32(h + kPfBMask);
    // A mask without one of the alpha flags is ignored, so a 32-bit file with a leftover alpha
    // mask is read as BGRX and becomes opaque.
    const uint32_t a = (flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? Get32(h + kPfAMask) : 0;
    if (flags & DDPF_FOURCC) {
        const uint32_t fourCC = Get32(h + kPfFourCC);
        if (fourCC == kFourCCRgba16) return {Channel16, WithAlpha, 0, 64, Unpack::Rgba16};
        if (fourCC == kFourCCDx10) return DxgiLayout(Get32(dx10));
        // Asked before the plug-in's list, so a FourCC in both is read as blocks.
        if (const BlockKind *kind = FindBlockKind(fourCC, 0)) return BlockLayout(*kind);
        // Two separate conditions: the plug-in must have registered the code, and grayconv must
        // know its layout, or the level sizes could not be worked out.
        if (std::find(packedFormats.begin(), packedFormats.end(), fourCC) == packedFormats.end())
            throw Failure("unsupported pixel format: FourCC '" + FourCCText(fourCC) +
                          "' is not one of the plug-in's formats");
        const auto *format = FindPackedFormat(fourCC);
        if (!format) throw Failure("the plug-in's format '" + FourCCText(fourCC) + "' has no known layout");
        return {ChannelPacked, Opaque, fourCC, uint32_t(format->BitsPerPixel()), Unpack::Copy};
    }
    // Masks must match exactly, as there is no general shifting. They describe a little-endian
    // word, so red 0x00FF0000 with blue 0x000000FF means the bytes run B, G, R, A, which is the
    // host's order; the opposite pair means red first and needs the swap.
    if ((flags & DDPF_RGB) && bitCount == 32 && g == 0x0000FF00u && (a == 0 || a == 0xFF000000u)) {
        const bool alpha = a == 0xFF000000u;
        if (r == 0x00FF0000u && b == 0x000000FFu)
            return {Channel8, alpha ? WithAlpha : Opaque, 0, 32, alpha ? Unpack::Copy : Unpack::NoAlpha};
        if (r == 0x000000FFu && b == 0x00FF0000u)
            return {Channel8, alpha ? WithAlpha : Opaque, 0, 32, alpha ? Unpack::RedFirst : Unpack::RedFirstNoAlpha};
    }
    // Three bytes leave no room for alpha, so a declared alpha mask makes the format unsupported.
    if ((flags & DDPF_RGB) && bitCount == 24 && g == 0x0000FF00u && a == 0) {
        if (r == 0x00FF0000u && b == 0x000000FFu) return {Channel8, Opaque, 0, 24, Unpack::Bgr24};
        if (r == 0x000000FFu && b == 0x00FF0000u) return {Channel8, Opaque, 0, 24, Unpack::Rgb24};
    }
    if (flags & DDPF_LUMINANCE) {
        if (bitCount == 8 && r == 0xFFu && a == 0) return {Channel8, Opaque, 0, 8, Unpack::Gray8};
        // The mask 0xFF00 puts alpha in the second byte of the little-endian pair, where
        // UnpackSurface looks for it.
        if (bitCount == 16 && r == 0xFFu && a == 0xFF00u) return {Channel8, WithAlpha, 0, 16, Unpack::GrayAlpha8};
        if (bitCount == 16 && r == 0xFFFFu && a == 0) return {Channel16, Opaque, 0, 16, Unpack::Gray16};
    }
    // The alpha flag alone makes an A8 file; together with RGB or luminance it would describe a
    // mixed format, which the tests above have already turned down.
    if ((flags & DDPF_ALPHA) && !(flags & (DDPF_RGB | DDPF_LUMINANCE)) && bitCount == 8 && a == 0xFFu)
        return {Channel8, WithAlpha, 0, 8, Unpack::Alpha8};
    // The message prints the alpha mask as stored, not `a`, which is 0 when the flags declare no
    // alpha. snprintf cuts the text off at the buffer's end.
    char text[360];
    std::snprintf(text, sizeof text,
                  "unsupported pixel format (flags 0x%X, %u bits, masks R 0x%08X G 0x%08X B 0x%08X A 0x%08X); "
                  "read are 32-bit BGRA, BGRX, RGBA and RGBX, 24-bit RGB, L8, A8, A8L8, L16, 64-bit RGBA16, "
                  "BC1 to BC5, DX10 and the plug-in's formats",
                  flags, bitCount, r, g, b, Get32(h + kPfAMask));
    throw Failure(text);
}

// One surface from the file's layout into the host's.
void UnpackSurface(Unpack unpack, const uint8_t *in, uint32_t width, uint32_t height, uint8_t *out) {
    // Rows follow each other without padding on both sides: `in` must hold FileLevelBytes bytes,
    // and `out` the LevelBytes of the host's bit count.
    const size_t pixels = size_t(width) * height;
    switch (unpack) {
    case Unpack::Copy:
    case Unpack::Platform: break; // handled by the caller
    case Unpack::RedFirst:
    case Unpack::NoAlpha:
    case Unpack::RedFirstNoAlpha: {
        // Two questions cover the three kinds: only NoAlpha is blue first already, and only
        // RedFirst has an alpha to keep. A RedFirst pixel 10 20 30 40 becomes 30 20 10 40;
        // RedFirstNoAlpha makes it 30 20 10 255.
        const bool swap = unpack != Unpack::NoAlpha, opaque = unpack != Unpack::RedFirst;
        for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
            out[0] = in[swap ? 2 : 0];
            out[1] = in[1];
            out[2] = in[swap ? 0 : 2];
            out[3] = opaque ? 255 : in[3];
        }
        break;
    }
    case Unpack::Bgr24:
    case Unpack::Rgb24: {
        // Both orders gain a fourth byte, so the output advances by 4 for each 3 read.
        const bool swap = unpack == Unpack::Rgb24;
        for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
            out[0] = in[swap ? 2 : 0];
            out[1] = in[1];
            out[2] = in[swap ? 0 : 2];
            out[3] = 255;
        }
        break;
    }
    case Unpack::Gray8:
    case Unpack::Alpha8:
    case Unpack::GrayAlpha8: {
        // The step also finds the alpha: in[step - 1] is the only byte of an A8 pixel and the
        // second of a gray-alpha pair. L8 has none and gets 255.
        const size_t step = unpack == Unpack::GrayAlpha8 ? 2 : 1;
        for (size_t i = 0; i < pixels; ++i, in += step, out += 4) {
            const uint8_t gray = unpack == Unpack::Alpha8 ? 0 : in[0];
            out[0] = out[1] = out[2] = gray;
            out[3] = unpack == Unpack::Gray8 ? 255 : in[step - 1];
        }
        break;
    }
    case Unpack::Gray16:
        for (size_t i = 0; i < pixels; ++i, in += 2, out += 8) {
            // The word is copied as two bytes, so its order is kept and `in` needs no alignment.
            for (int c = 0; c < 3; ++c) std::memcpy(out + 2 * c, in, 2);
            // Both bytes of the alpha word, 0xFFFF: opaque.
            out[6] = out[7] = 0xFF;
        }
        break;
    case Unpack::Rgba16:
        for (size_t i = 0; i < pixels; ++i, in += 8, out += 8) {
            // Red and blue change places as whole words; green and alpha stay where they are.
            std::memcpy(out, in + 4, 2);
            std::memcpy(out + 2, in + 2, 2);
            std::memcpy(out + 4, in, 2);
            std::memcpy(out + 6, in + 6, 2);
        }
        break;
    case Unpack::Bc4:
    case Unpack::Bc5:
        // Needs whole blocks in the input even when the level ends inside one; FileLevelBytes
        // counts them that way.
        DecodeBlocks(unpack == Unpack::Bc4 ? BlockChannels::One : BlockChannels::Two, in, width, height, out);
        break;
    }
}

// Everything the header says, checked; no pixel is read.
struct Header {
    Image shape; // levels sized, surfaces without bytes
    Layout layout;
    // From the start of the file, magic included; a DX10 header pushes it further back.
    size_t dataOffset;
    uint64_t fileBytes, hostBytes;
};

// The magic, the header's own sizes and the file's length for them; whether a DX10 header follows.
bool CheckFraming(const std::vector<uint8_t> &file) {
    // The magic comes first, so that a short file of another kind is called not a DDS rather than
    // truncated.
    if (!HasDdsMagic(file)) throw Failure("not a DDS file (wrong magic)");
    if (file.size() < kDataOffset)
        throw Failure("truncated: " + std::to_string(file.size()) + " bytes, shorter than a DDS header");
    // The header's field offsets count from after the 4 magic bytes, here and wherever `h` is
    // used.
    const uint8_t *h = file.data() + 4;
    if (Get32(h + kSize) != kHeaderSize || Get32(h + kPfSize) != kPixelFormatSize)
        throw Failure("not a DDS file (bad header size)");
    // Without the FourCC flag the code field means nothing, so a leftover "DX10" there does not
    // lengthen the header.
    const bool dx10 = (Get32(h + kPfFlags) & DDPF_FOURCC) && Get32(h + kPfFourCC) == kFourCCDx10;
    if (dx10 && file.size() < kDataOffset + kDx10Size)
        throw Failure("truncated: " + std::to_string(file.size()) + " bytes, shorter than a DDS header with DX10");
    return dx10;
}

// 2D, cube map or volume, from the caps and the DX10 header (null when there is none).
void ReadTextureType(const uint8_t *h, const uint8_t *dx10, Image &image) {
    const uint32_t caps2 = Get32(h + kCaps2);
    // Either header can make the claim: the DX10 fields below add to these and never take one
    // back.
    bool cube = caps2 & DDSCAPS2_CUBEMAP, volume = caps2 & DDSCAPS2_VOLUME;
    if (dx10) {
        // The fields that follow the 4-byte format code at the start of the DX10 header.
        const uint32_t dimension = Get32(dx10 + 4), misc = Get32(dx10 + 8), arraySize = Get32(dx10 + 12);
        if (arraySize == 0) throw Failure("the DX10 header gives an array size of 0: a texture with no element");
        if (arraySize > 1) throw Failure("texture arrays (" + std::to_string(arraySize) + " elements) are not read");
        if (dimension != kDx10Texture2D && dimension != kDx10Texture3D)
            throw Failure("the DX10 header gives resource dimension " + std::to_string(dimension) +
                          "; only 2D and 3D textures are read");
        cube = cube || (misc & kDx10MiscCube);
        volume = volume || dimension == kDx10Texture3D;
    }
    if (cube && volume) throw Failure("the header claims both a cube map and a volume");
    if (cube) {
        // The caps name each face, so they are checked for all six; with a DX10 header this test
        // is skipped and six faces are taken as given.
        if (!dx10 && (caps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES)
            throw Failure("cube maps without all six faces are not read");
        image.textureType = kTextureCube;
        // For a cube map the depth holds the number of faces.
        image.depth = 6;
    } else if (volume) {
        if (!(Get32(h + kFlags) & DDSD_DEPTH)) throw Failure("the header claims a volume without the depth flag");
        image.textureType = kTextureVolume;
        // Capped before the cast, or a count above INT32_MAX could turn negative; 0 stays 0 and is
        // refused next.
        image.depth = int32_t(std::min<uint32_t>(Get32(h + kDepth), INT32_MAX));
        if (image.depth < 1) throw Failure("the header gives a volume of 0 slices");
    }
}

int32_t ReadLevelCount(const uint8_t *h, const Image &image) {
    const uint32_t mipCount = Get32(h + kMipMapCount);
    // A count of 0 means one level, the texture itself. Huge counts are capped for the cast and
    // then fail against the longest chain.
    const int32_t levels = mipCount == 0 ? 1 : int32_t(std::min<uint32_t>(mipCount, INT32_MAX));
    // Depends on the texture type and depth, so ReadTextureType must have run.
    const int32_t maxLevels = FullChainLength(image.textureType, image.width, image.height, image.depth);
    if (levels > maxLevels)
        throw Failure("the header claims " + std::to_string(mipCount) + " levels; a texture of this size has at most " +
                      std::to_string(maxLevels));
    return levels;
}

// A packed level holds exactly the catalogue's stride times its height.
void CheckPackedLevelSize(const uint8_t *h, const Layout &layout, const Image &image) {
    if (layout.channelFormat != ChannelPacked) return;
    // Checks the largest level only; the sizes of the smaller ones are not in the header.
    const auto expected = LevelBytes(image.width, image.height, layout.fileBits);
    if (!expected) throw Failure("the header's sizes overflow");
    if (Get32(h + kPitchOrLinearSize) != *expected)
        throw Failure("the header's level size of " + std::to_string(Get32(h + kPitchOrLinearSize)) +
                      " bytes is not the " + std::to_string(*expected) + " bytes of a " + std::to_string(image.width) +
                      " x " + std::to_string(image.height) + " '" + FourCCText(layout.fourCC) + "' level");
}

// Every size first, with checked arithmetic: nothing is allocated for a file that cannot hold it.
void CheckSizeBudget(Header &header, int32_t levels, uint64_t fileSize) {
    const Image &image = header.shape;
    std::optional<uint64_t> fileBytes = 0, hostBytes = 0;
    uint64_t surfaces = 0;
    // Adds up both sides of the conversion. A 4 x 4 BC1 texture with 3 levels takes 8 + 8 + 8 = 24
    // bytes in the file, as each small level still fills a block, and 64 + 16 + 4 = 84 bytes in
    // the host.
    for (int32_t i = 0; i < levels; ++i) {
        // Asked for each level, because a volume has fewer slices further down its chain while a
        // cube map keeps its six faces.
        const int32_t faces = FacesAt(image.textureType, image.depth, i);
        surfaces += uint64_t(faces);
        const uint32_t w = MipSize(image.width, i), h = MipSize(image.height, i);
        fileBytes = CheckedAdd(fileBytes, CheckedMul(FileLevelBytes(header.layout, w, h), uint64_t(faces)));
        hostBytes = CheckedAdd(hostBytes, CheckedMul(LevelBytes(w, h, HostBits(header.layout)), uint64_t(faces)));
    }
    if (!fileBytes || !hostBytes) throw Failure("the header's sizes overflow");
    // Each level of each slice costs a record besides its pixels.
    if (surfaces > kMaxSurfaces)
        throw Failure("too many faces and slices: " + std::to_string(surfaces) + " over all levels, more than " +
                      std::to_string(kMaxSurfaces));
    if (*hostBytes > kMaxPixelBytes)
        throw Failure("too large: the header claims " + ByteCountText(*hostBytes) + " of pixels, more than the limit of " +
                      ByteCountText(kMaxPixelBytes));
    // The subtraction cannot wrap: callers pass a fileSize no smaller than `file`, and
    // CheckFraming has seen that `file` reaches the data. Bytes left over after the pixels are
    // accepted.
    if (*fileBytes > fileSize - header.dataOffset)
        throw Failure("truncated: the header claims " + ByteCountText(*fileBytes) + " of pixel data, the file holds " +
                      ByteCountText(fileSize - header.dataOffset));
    header.fileBytes = *fileBytes;
    header.hostBytes = *hostBytes;
}

// fileSize: of the whole file, of which `file` may be the start.
Header ReadHeader(const std::vector<uint8_t> &file, const std::vector<uint32_t> &packedFormats, uint64_t fileSize) {
    // The order matters: framing makes the fields readable, the texture type sets the depth that
    // the level count needs, and the size budget needs the level count.
    const bool dx10 = CheckFraming(file);
    const uint8_t *h = file.data() + 4, *ext = file.data() + kDataOffset;
    // The two totals stay 0 until CheckSizeBudget fills them in.
    Header header{Image(), ReadPixelFormat(h, ext, packedFormats), dx10 ? kDataOffset + kDx10Size : kDataOffset, 0, 0};
    Image &image = header.shape;
    image.channelFormat = header.layout.channelFormat;
    image.dataType = header.layout.dataType;
    image.fourCC = header.layout.fourCC;
    image.width = Get32(h + kWidth);
    image.height = Get32(h + kHeight);
    if (image.width == 0 || image.height == 0) throw Failure("the header gives a size of 0 pixels");
    ReadTextureType(h, dx10 ? ext : nullptr, image);
    const int32_t levels = ReadLevelCount(h, image);
    CheckPackedLevelSize(h, header.layout, image);
    // Must come before the resize below, which would otherwise allocate as many surfaces as a
    // damaged header claims.
    CheckSizeBudget(header, levels, fileSize);
    image.levels.resize(size_t(levels));
    for (int32_t i = 0; i < levels; ++i)
        image.levels[size_t(i)].assign(size_t(FacesAt(image.textureType, image.depth, i)),
                                       Surface{MipSize(image.width, i), MipSize(image.height, i), {}});
    return header;
}

} // namespace

// The length is tested first, so an empty or very short file is simply not a DDS.
bool HasDdsMagic(const std::vector<uint8_t> &file) { return file.size() >= 4 && Get32(file.data()) == kMagic; }

namespace {
// Looks only at the fields it needs and answers "" where ReadHeader would throw, so it can be
// asked about any bytes; a name does not mean that the rest of the header holds.
std::string FileBlockName(const std::vector<uint8_t> &file, bool platformOnly) {
    if (file.size() < kDataOffset || !HasDdsMagic(file)) return "";
    const uint8_t *h = file.data() + 4;
    if (!(Get32(h + kPfFlags) & DDPF_FOURCC)) return "";
    const uint32_t fourCC = Get32(h + kPfFourCC);
    // Only the format code is needed, not the whole DX10 header; when it is cut off, 0 matches no
    // block kind.
    const uint32_t dxgi = file.size() >= kDataOffset + 4 ? Get32(file.data() + kDataOffset) : 0;
    return BlockCompressedName(fourCC, fourCC == kFourCCDx10 ? dxgi : 0, platformOnly);
}
} // namespace

// Not empty means that ReadDds will refuse the file and the platform's decoder is needed.
std::string DdsBlockCompression(const std::vector<uint8_t> &file) { return FileBlockName(file, true); }

// Names BC4 and BC5 as well.
std::string DdsBlockName(const std::vector<uint8_t> &file) { return FileBlockName(file, false); }

Image ReadDdsShape(const std::vector<uint8_t> &file, const std::vector<uint32_t> &packedFormats, uint64_t fileSize) {
    // The larger size wins, so the budget check never works with less than the bytes at hand. With
    // only a file's start in `file`, fileSize lets the pixels count as present, though they are
    // not in memory.
    return ReadHeader(file, packedFormats, std::max<uint64_t>(fileSize, file.size())).shape;
}

Image ReadDds(const std::vector<uint8_t> &file, const std::vector<uint32_t> &packedFormats) {
    Header header = ReadHeader(file, packedFormats, file.size());
    Image &image = header.shape;
    const Layout &layout = header.layout;
    if (layout.unpack == Unpack::Platform)
        throw Failure("block-compressed DDS (" + DdsBlockCompression(file) + ") is read only through the platform's decoder");
    // Cube maps store face by face (each with its chain); 2D and volumes level by level.
    const uint8_t *p = file.data() + header.dataOffset;
    // Reads the next surface at `p` and moves on by its size in the file. Nothing but the order of
    // the calls ties a surface to its bytes, so the loops below must follow the file's order
    // exactly.
    auto take = [&](int32_t level, int32_t face) {
        Surface &s = image.levels[size_t(level)][size_t(face)];
        // The same sum that CheckSizeBudget made for this level, so the optional holds a value and
        // the bytes lie inside the file.
        const size_t in = size_t(*FileLevelBytes(layout, s.width, s.height));
        if (layout.unpack == Unpack::Copy) {
            s.bytes.assign(p, p + in);
        } else {
            // Sized for the host, which may be larger than `in`: an L8 level grows to four times
            // its bytes.
            s.bytes.resize(size_t(*LevelBytes(s.width, s.height, HostBits(layout))));
            UnpackSurface(layout.unpack, p, s.width, s.height, s.bytes.data());
        }
        p += in;
    };
    const int32_t levels = image.LevelCount();
    // With 3 levels a cube map is taken as face 0 levels 0, 1, 2, then face 1 levels 0, 1, 2, and
    // so on; a volume gives all slices of level 0 before any of level 1.
    if (image.textureType == kTextureCube) {
        for (int32_t face = 0; face < 6; ++face)
            for (int32_t level = 0; level < levels; ++level) take(level, face);
    } else {
        for (int32_t level = 0; level < levels; ++level)
            for (int32_t face = 0; face < FacesAt(image.textureType, image.depth, level); ++face) take(level, face);
    }
    return image;
}

} // namespace grayconv
