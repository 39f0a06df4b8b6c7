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
const std::vector<uint32_t> kPacked = {kG4, kAG8};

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
        EXPECT_EQ(out.dataType, in.dataType);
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
        {"unknown FourCC", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, FourCCFromText("DXT1")); }, "'DXT1' is not one of"},
        {"24-bit RGB", [](auto &f) { Put(f, kBitCount, 24); }, "unsupported pixel format"},
    };
    const Malformed packedCases[] = {
        {"packed level size of no layout", [](auto &f) { Put(f, kLinearSize, 33); }, "fits no packed layout"},
        {"packed level size 0", [](auto &f) { Put(f, kLinearSize, 0); }, "fits no packed layout"},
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
