// DDS: every shape and pixel format survives a write and a read with its
// bytes in place; malformed headers are refused with their reason before the
// reader allocates for them.
#include "dds.h"
#include "grayconv_allocation.h"
#include "image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace grayconv;

namespace {

const uint32_t kG4 = FourCCFromText("G4"), kAG8 = FourCCFromText("AG8");
const std::vector<uint32_t> kPacked = {kG4, kAG8, FourCCFromText("G16"), FourCCFromText("A8")};

struct Shape {
    const char *name;
    ChannelFormat format;
    DataType dataType;
    uint32_t fourCC;
    int32_t textureType;
    uint32_t width, height;
    int32_t depth, levels;
    uint32_t bitsPerPixel;
};

// Every byte of every surface different (as far as a byte allows), so that a
// surface read from the wrong place shows.
Image Texture(const Shape &s) {
    Image image;
    image.channelFormat = s.format;
    image.dataType = s.dataType;
    image.fourCC = s.fourCC;
    image.textureType = s.textureType;
    image.width = s.width;
    image.height = s.height;
    image.depth = s.depth;
    uint8_t next = 1;
    for (int32_t i = 0; i < s.levels; ++i) {
        image.levels.emplace_back();
        for (int32_t j = 0; j < FacesAt(s.textureType, s.depth, i); ++j) {
            Surface surface{MipSize(s.width, i), MipSize(s.height, i), {}};
            surface.bytes.resize(size_t(*LevelBytes(surface.width, surface.height, s.bitsPerPixel)));
            for (uint8_t &b : surface.bytes) b = next = uint8_t(next * 5 + 3);
            // An opaque picture's alpha is full: the reader makes it so for files without an alpha mask.
            if (s.format == Channel8 && s.dataType == Opaque)
                for (size_t k = 3; k < surface.bytes.size(); k += 4) surface.bytes[k] = 255;
            image.levels.back().push_back(std::move(surface));
        }
    }
    return image;
}

const Shape kShapes[] = {
    {"2D Bgra8 opaque, mips", Channel8, Opaque, 0, kTexture2D, 8, 4, 1, 4, 32},
    {"2D Bgra8 alpha, one level", Channel8, WithAlpha, 0, kTexture2D, 3, 5, 1, 1, 32},
    {"cube Bgra8, mips", Channel8, WithAlpha, 0, kTextureCube, 4, 4, 6, 3, 32},
    {"volume Bgra8, mips", Channel8, Opaque, 0, kTextureVolume, 4, 2, 4, 3, 32},
    {"2D packed G4, odd width, mips", ChannelPacked, Opaque, kG4, kTexture2D, 5, 3, 1, 3, 4},
    {"cube packed AG8", ChannelPacked, Opaque, kAG8, kTextureCube, 2, 2, 6, 2, 16},
    {"volume packed G4", ChannelPacked, Opaque, kG4, kTextureVolume, 3, 3, 3, 2, 4},
    {"2D Bgra16, mips", Channel16, WithAlpha, 0, kTexture2D, 4, 4, 1, 3, 64},
};

TEST(GrayconvDds, EveryShapeRoundTrips) {
    for (const Shape &s : kShapes) {
        SCOPED_TRACE(s.name);
        const Image in = Texture(s);
        const Image out = ReadDds(WriteDds(in), kPacked);
        EXPECT_EQ(out.channelFormat, in.channelFormat);
        // Bgra8 is written with its alpha mask, so it reads back WithAlpha.
        EXPECT_EQ(out.dataType, in.channelFormat == Channel8 ? WithAlpha : in.dataType);
        EXPECT_EQ(out.fourCC, in.fourCC);
        EXPECT_EQ(out.textureType, in.textureType);
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.height, in.height);
        EXPECT_EQ(out.depth, in.depth);
        ASSERT_EQ(out.LevelCount(), in.LevelCount());
        for (size_t i = 0; i < in.levels.size(); ++i) {
            ASSERT_EQ(out.levels[i].size(), in.levels[i].size()) << "level " << i;
            for (size_t j = 0; j < in.levels[i].size(); ++j) {
                EXPECT_EQ(out.levels[i][j].width, in.levels[i][j].width);
                EXPECT_EQ(out.levels[i][j].height, in.levels[i][j].height);
                EXPECT_EQ(out.levels[i][j].bytes, in.levels[i][j].bytes) << "level " << i << " face " << j;
            }
        }
    }
}

// The order on disk that other programs rely on: a cube face by face, each
// with its chain; 64-bit pixels red first.
TEST(GrayconvDds, FileLayoutOnDisk) {
    const Image cube = Texture({"cube", Channel8, Opaque, 0, kTextureCube, 2, 2, 6, 2, 32});
    const std::vector<uint8_t> file = WriteDds(cube);
    ASSERT_EQ(file.size(), 128u + 6 * (16 + 4));
    const std::vector<uint8_t> &face1level1 = cube.levels[1][1].bytes;
    EXPECT_EQ(0, std::memcmp(file.data() + 128 + 20 + 16, face1level1.data(), face1level1.size()));

    Image wide = Texture({"rgba16", Channel16, WithAlpha, 0, kTexture2D, 1, 1, 1, 1, 64});
    wide.levels[0][0].bytes = {0xB0, 0xB1, 0x60, 0x61, 0xA0, 0xA1, 0xF0, 0xF1}; // B, G, R, A
    const std::vector<uint8_t> rgba16 = WriteDds(wide);
    const std::vector<uint8_t> red_first = {0xA0, 0xA1, 0x60, 0x61, 0xB0, 0xB1, 0xF0, 0xF1};
    EXPECT_EQ(std::vector<uint8_t>(rgba16.begin() + 128, rgba16.end()), red_first);
}

TEST(GrayconvDds, RedFirstBgra8IsReordered) {
    Image image = Texture({"1x1", Channel8, WithAlpha, 0, kTexture2D, 1, 1, 1, 1, 32});
    image.levels[0][0].bytes = {0x10, 0x20, 0x30, 0x40};
    std::vector<uint8_t> file = WriteDds(image);
    const uint32_t red = 0x000000FF, blue = 0x00FF0000;
    std::memcpy(&file[4 + 88], &red, 4);
    std::memcpy(&file[4 + 96], &blue, 4);
    const Image out = ReadDds(file, kPacked);
    EXPECT_EQ(out.levels[0][0].bytes, (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}));
    EXPECT_EQ(out.dataType, WithAlpha);
}

struct Malformed {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *reason; // a part of the message
};

void Put(std::vector<uint8_t> &file, size_t headerOffset, uint32_t v) { std::memcpy(&file[4 + headerOffset], &v, 4); }

// Offsets inside the 124-byte header after the magic.
enum : size_t { kFlags = 4, kHeight = 8, kWidth = 12, kLinearSize = 16, kDepth = 20, kMips = 24, kPfSize = 72,
                kPfFlags = 76, kFourCC = 80, kBitCount = 84, kCaps2 = 108 };

TEST(GrayconvDds, MalformedHeadersAreRefusedBeforeAllocating) {
    // 2D Bgra8 8 x 8 with 4 levels; the damage turns it into each bad file.
    const std::vector<uint8_t> good = WriteDds(Texture({"base", Channel8, Opaque, 0, kTexture2D, 8, 8, 1, 4, 32}));
    const std::vector<uint8_t> packed = WriteDds(Texture({"G4", ChannelPacked, Opaque, kG4, kTexture2D, 8, 8, 1, 1, 4}));
    const auto volume = [](std::vector<uint8_t> &f, uint32_t depth) {
        Put(f, kFlags, 0x800000 | 0x1007);
        Put(f, kCaps2, 0x200000);
        Put(f, kDepth, depth);
    };
    const Malformed cases[] = {
        {"empty", [](auto &f) { f.clear(); }, "wrong magic"},
        {"three bytes", [](auto &f) { f.resize(3); }, "wrong magic"},
        {"wrong magic", [](auto &f) { f[3] = 'X'; }, "wrong magic"},
        {"cut inside the header", [](auto &f) { f.resize(100); }, "shorter than a DDS header"},
        {"header size 0", [](auto &f) { Put(f, 0, 0); }, "bad header size"},
        {"pixel format size 24", [](auto &f) { Put(f, kPfSize, 24); }, "bad header size"},
        {"width 0", [](auto &f) { Put(f, kWidth, 0); }, "size of 0"},
        {"one byte short", [](auto &f) { f.pop_back(); }, "the file holds"},
        {"claims 256 MiB in a small file", [](auto &f) { Put(f, kWidth, 8192); Put(f, kHeight, 8192); Put(f, kMips, 1); }, "the file holds"},
        {"sizes overflow 64 bits", [](auto &f) { Put(f, kWidth, 0xFFFFFFFF); Put(f, kHeight, 0xFFFFFFFF); Put(f, kPfFlags, 4); Put(f, kFourCC, 36); }, "overflow"},
        {"too large", [](auto &f) { Put(f, kWidth, 65536); Put(f, kHeight, 65536); }, "more than the limit"},
        {"more levels than the chain", [](auto &f) { Put(f, kMips, 5); }, "at most 4"},
        {"level count 2^32 - 1", [](auto &f) { Put(f, kMips, 0xFFFFFFFF); }, "levels"},
        {"volume of 0 slices", [&](auto &f) { volume(f, 0); }, "0 slices"},
        {"volume of 2^32 - 1 slices", [&](auto &f) { volume(f, 0xFFFFFFFF); }, "too many faces and slices"},
        {"volume of 70000 slices", [&](auto &f) { volume(f, 70000); Put(f, kMips, 1); }, "too many faces and slices"},
        {"cube without all faces", [](auto &f) { Put(f, kCaps2, 0x200 | 0x400); }, "six faces"},
        {"DX10", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, 0x30315844); }, "DX10"},
        {"unknown FourCC", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, FourCCFromText("ABCD")); }, "'ABCD' is not one of"},
        {"16-bit RGB", [](auto &f) { Put(f, kBitCount, 16); }, "unsupported pixel format"},
        {"cube and volume at once", [&](auto &f) { volume(f, 2); Put(f, kCaps2, 0x200000 | 0x200 | 0xFC00); }, "both a cube map and a volume"},
        {"volume without the depth flag", [&](auto &f) { volume(f, 2); Put(f, kFlags, 0x1007); }, "without the depth flag"},
        {"DXT1, left to the platform", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, FourCCFromText("DXT1")); }, "platform's decoder"},
        {"DX10 BC7", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, 0x30315844); Put(f, 124, 98); }, "BC7_UNORM"},
        {"DX10 array", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, 0x30315844); Put(f, 124, 28); Put(f, 128, 3); Put(f, 136, 2); }, "arrays"},
    };
    // A packed level must hold exactly its FourCC's stride times its height. Once
    // the size was taken for a bit count: a G16, AG8 or A8 file claiming a 1-bit
    // level size crashed decode or gave heap bytes.
    const auto packed1bit = [](const char *fourCC) {
        return [code = FourCCFromText(fourCC)](std::vector<uint8_t> &f) { Put(f, kFourCC, code); Put(f, kLinearSize, 8); };
    };
    const Malformed packedCases[] = {
        {"packed level size of no layout", [](auto &f) { Put(f, kLinearSize, 33); }, "is not the 32 bytes of a 8 x 8 'G4' level"},
        {"packed level size 0", [](auto &f) { Put(f, kLinearSize, 0); }, "is not the 32 bytes"},
        {"G16 with a 1-bit level size", packed1bit("G16"), "is not the 128 bytes of a 8 x 8 'G16' level"},
        {"AG8 with a 1-bit level size", packed1bit("AG8"), "is not the 128 bytes"},
        {"A8 with a 1-bit level size", packed1bit("A8"), "is not the 64 bytes"},
        {"G16 level size past 64 bits",
         [](auto &f) { Put(f, kFourCC, FourCCFromText("G16")); Put(f, kWidth, 0xFFFFFFFF); Put(f, kHeight, 0xFFFFFFFF); },
         "overflow"},
    };
    auto check = [](const std::vector<uint8_t> &base, const Malformed &c) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = base;
        c.damage(file);
        grayconv_test::ResetLargestAllocation();
        try {
            ReadDds(file, kPacked);
            ADD_FAILURE() << "read";
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_LT(grayconv_test::LargestAllocation(), 4096u);
    };
    for (const Malformed &c : cases) check(good, c);
    for (const Malformed &c : packedCases) check(packed, c);
    grayconv_test::ResetLargestAllocation();
    ReadDds(good, kPacked);
    EXPECT_GE(grayconv_test::LargestAllocation(), 256u); // the count sees a level's buffer
}

// The uncompressed layouts other tools write, one 2 x 1 level each, into the host's Bgra8 or Bgra16.
TEST(GrayconvDds, OtherToolsLayoutsRead) {
    struct Case {
        const char *name;
        uint32_t flags, bits, r, g, b, a, dxgi;
        std::vector<uint8_t> stored, host;
        ChannelFormat format;
        DataType dataType;
    };
    const uint32_t RGB = 0x40, ALPHAPIXELS = 0x1, LUMINANCE = 0x20000, ALPHA = 0x2, FOURCC = 0x4;
    const Case cases[] = {
        {"BGRA", RGB | ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, Channel8, WithAlpha},
        {"BGRX: alpha made full", RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, {1, 2, 3, 0, 5, 6, 7, 9}, {1, 2, 3, 255, 5, 6, 7, 255}, Channel8, Opaque},
        {"RGBA", RGB | ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}, Channel8, WithAlpha},
        {"RGBX", RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 255, 7, 6, 5, 255}, Channel8, Opaque},
        {"24-bit BGR", RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, Channel8, Opaque},
        {"24-bit RGB", RGB, 24, 0xFF, 0xFF00, 0xFF0000, 0, 0, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}, Channel8, Opaque},
        {"L8", LUMINANCE, 8, 0xFF, 0, 0, 0, 0, {9, 200}, {9, 9, 9, 255, 200, 200, 200, 255}, Channel8, Opaque},
        {"A8", ALPHA, 8, 0, 0, 0, 0xFF, 0, {9, 200}, {0, 0, 0, 9, 0, 0, 0, 200}, Channel8, WithAlpha},
        {"A8L8", LUMINANCE | ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00, 0, {9, 1, 200, 2}, {9, 9, 9, 1, 200, 200, 200, 2}, Channel8, WithAlpha},
        {"L16", LUMINANCE, 16, 0xFFFF, 0, 0, 0, 0, {0x2C, 0x01, 0xFF, 0xFF},
         {0x2C, 1, 0x2C, 1, 0x2C, 1, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, Channel16, Opaque},
        {"DX10 R8G8B8A8_UNORM_SRGB", FOURCC, 0, 0, 0, 0, 0, 29, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}, Channel8, WithAlpha},
        {"DX10 B8G8R8A8_UNORM", FOURCC, 0, 0, 0, 0, 0, 87, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, Channel8, WithAlpha},
        {"DX10 B8G8R8X8_UNORM", FOURCC, 0, 0, 0, 0, 0, 88, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 255, 5, 6, 7, 255}, Channel8, Opaque},
        {"DX10 R8_UNORM", FOURCC, 0, 0, 0, 0, 0, 61, {9, 200}, {9, 9, 9, 255, 200, 200, 200, 255}, Channel8, Opaque},
        {"DX10 A8_UNORM", FOURCC, 0, 0, 0, 0, 0, 65, {9, 200}, {0, 0, 0, 9, 0, 0, 0, 200}, Channel8, WithAlpha},
        {"DX10 R8G8_UNORM", FOURCC, 0, 0, 0, 0, 0, 49, {9, 1, 200, 2}, {9, 9, 9, 1, 200, 200, 200, 2}, Channel8, WithAlpha},
        {"DX10 R16_UNORM", FOURCC, 0, 0, 0, 0, 0, 56, {0x2C, 0x01, 0xFF, 0xFF},
         {0x2C, 1, 0x2C, 1, 0x2C, 1, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, Channel16, Opaque},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = WriteDds(Texture({"2x1", Channel8, Opaque, 0, kTexture2D, 2, 1, 1, 1, 32}));
        file.resize(128);
        Put(file, kPfFlags, c.flags);
        Put(file, kBitCount, c.bits);
        const uint32_t masks[4] = {c.r, c.g, c.b, c.a};
        for (size_t i = 0; i < 4; ++i) Put(file, 88 + 4 * i, masks[i]);
        if (c.dxgi) {
            Put(file, kFourCC, 0x30315844);
            file.resize(148, 0);
            Put(file, 124, c.dxgi);
            Put(file, 128, 3); // 2D
            Put(file, 136, 1); // one element
        }
        file.insert(file.end(), c.stored.begin(), c.stored.end());
        const Image image = ReadDds(file, kPacked);
        EXPECT_EQ(image.channelFormat, c.format);
        EXPECT_EQ(image.dataType, c.dataType);
        EXPECT_EQ(image.levels[0][0].bytes, c.host);
    }
}

TEST(GrayconvDds, ShapesWithoutADdsFormAreRefused) {
    Image flat = Texture({"2D", Channel8, Opaque, 0, kTexture2D, 2, 2, 1, 1, 32});
    flat.depth = 2;
    Image partialCube = Texture({"cube", Channel8, Opaque, 0, kTextureCube, 2, 2, 6, 1, 32});
    partialCube.depth = 5;
    partialCube.levels[0].pop_back();
    Image uneven = Texture({"mips", Channel8, Opaque, 0, kTexture2D, 4, 4, 1, 2, 32});
    uneven.levels[1][0].width = 3;
    Image empty;
    for (const Image *image : {&flat, &partialCube, &uneven, &empty}) EXPECT_THROW(WriteDds(*image), Failure);
}

} // namespace
