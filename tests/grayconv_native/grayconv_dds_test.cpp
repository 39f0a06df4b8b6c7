// DDS: every shape and pixel format survives a write and a read with its
// bytes in place; malformed headers are refused with their reason before the
// reader allocates for them.
#include "formats/bc_decode.h"
#include "formats/dds.h"
#include "grayconv_allocation.h"
#include "pictures/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace grayconv;

namespace {

const uint32_t kG4 = FourCCFromText("G4"), kAG8 = FourCCFromText("AG8");
// The packed FourCCs handed to ReadDds as the ones it may accept. A code that is neither here nor
// known to the reader itself, such as ABCD below, is refused.
const std::vector<uint32_t> kPacked = {kG4, kAG8, FourCCFromText("G16"), FourCCFromText("A8")};

// Describes a test picture. The depth is 1 for a 2D texture, 6 for a cube and the slice count of
// the top level for a volume; bitsPerPixel serves to size the buffers and is not stored in the
// Image.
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
    // Runs on across surfaces and levels instead of starting again. The step x * 5 + 3 modulo 256
    // passes through all 256 values before it repeats: 1, 8, 43, 218, 69 and so on.
    uint8_t next = 1;
    for (int32_t i = 0; i < s.levels; ++i) {
        image.levels.emplace_back();
        // The number of surfaces depends on the level: a cube keeps its six faces, while a volume
        // of 4 slices has 2 at the next level and 1 after that.
        for (int32_t j = 0; j < FacesAt(s.textureType, s.depth, i); ++j) {
            Surface surface{MipSize(s.width, i), MipSize(s.height, i), {}};
            // The result is dereferenced unchecked, which relies on the shapes here being small
            // enough for their size to be computed.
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

// Odd sizes and 4-bit pixels are included because rounding of rows and levels goes wrong there
// first. In the volumes the slice count shrinks along the chain, which the cubes' face count does
// not.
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
        // Writing and reading are tested as a pair here, so an error made the same way in both
        // would pass; the layout tests below pin the bytes on disk.
        const Image out = ReadDds(WriteDds(in), kPacked);
        EXPECT_EQ(out.channelFormat, in.channelFormat);
        // Bgra8 is written with its alpha mask, so it reads back WithAlpha.
        EXPECT_EQ(out.dataType, in.channelFormat == Channel8 ? WithAlpha : in.dataType);
        EXPECT_EQ(out.fourCC, in.fourCC);
        EXPECT_EQ(out.textureType, in.textureType);
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.height, in.height);
        EXPECT_EQ(out.depth, in.depth);
        // The level and face counts are asserted and not just expected, because the loops index
        // both images by the counts of the input.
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

// Overwrites one 32-bit field. The offset counts from the header's start, hence the 4 for the
// magic. The file must already reach that far, since nothing is resized here. The bytes go out in
// the host's order, which matches the format on a little-endian machine.
void Put(std::vector<uint8_t> &file, size_t headerOffset, uint32_t v) { std::memcpy(&file[4 + headerOffset], &v, 4); }

// Offsets inside the 124-byte header after the magic.
enum : size_t { kFlags = 4, kHeight = 8, kWidth = 12, kLinearSize = 16, kDepth = 20, kMips = 24, kPfSize = 72,
                // The pixel format begins at 72. Its four channel masks follow the bit count at
                // 88, 92, 96 and 100, and the tests below write those by number. Offset 124 is the
                // first one past this header, where the DX10 extension starts.
                kPfFlags = 76, kFourCC = 80, kBitCount = 84, kCaps2 = 108 };

// The order on disk that other programs rely on: a cube face by face, each
// with its chain; 64-bit pixels red first.
TEST(GrayconvDds, FileLayoutOnDisk) {
    const Image cube = Texture({"cube", Channel8, Opaque, 0, kTextureCube, 2, 2, 6, 2, 32});
    const std::vector<uint8_t> file = WriteDds(cube);
    // A face takes 2 * 2 * 4 = 16 bytes for its first level and 4 for its second, so the six faces
    // fill 120 bytes after the 128 of magic and header.
    ASSERT_EQ(file.size(), 128u + 6 * (16 + 4));
    const std::vector<uint8_t> &face1level1 = cube.levels[1][1].bytes;
    // In memory the level comes first, then the face; on disk the whole chain of face 0 (20 bytes)
    // and the first level of face 1 (16) come before this surface. A file stored level by level
    // would have it at 128 + 96 + 4 instead.
    EXPECT_EQ(0, std::memcmp(file.data() + 128 + 20 + 16, face1level1.data(), face1level1.size()));

    Image wide = Texture({"rgba16", Channel16, WithAlpha, 0, kTexture2D, 1, 1, 1, 1, 64});
    // The two bytes of each channel differ, so the check tells a swap of whole 16-bit words, which
    // is wanted, from a swap of bytes inside a word.
    wide.levels[0][0].bytes = {0xB0, 0xB1, 0x60, 0x61, 0xA0, 0xA1, 0xF0, 0xF1}; // B, G, R, A
    const std::vector<uint8_t> rgba16 = WriteDds(wide);
    const std::vector<uint8_t> red_first = {0xA0, 0xA1, 0x60, 0x61, 0xB0, 0xB1, 0xF0, 0xF1};
    EXPECT_EQ(std::vector<uint8_t>(rgba16.begin() + 128, rgba16.end()), red_first);
}

// A gray, opaque Bgra16 texture (the decoded G16) is stored as 16-bit luminance,
// the layout other readers take, one word a pixel; it reads back as it was.
TEST(GrayconvDds, Gray16IsStoredAsLuminance) {
    Image gray = Texture({"gray16", Channel16, Opaque, 0, kTexture2D, 2, 1, 1, 2, 64});
    // Two pixels with the gray values 0x012C and 0xA000, low byte first and repeated in blue,
    // green and red, with full alpha. The next level is one pixel of 0x7007.
    gray.levels[0][0].bytes = {0x2C, 0x01, 0x2C, 0x01, 0x2C, 0x01, 0xFF, 0xFF, 0x00, 0xA0, 0x00, 0xA0, 0x00, 0xA0, 0xFF, 0xFF};
    gray.levels[1][0].bytes = {0x07, 0x70, 0x07, 0x70, 0x07, 0x70, 0xFF, 0xFF};
    const std::vector<uint8_t> file = WriteDds(gray);
    uint32_t flags, bits, mask, pitch;
    std::memcpy(&pitch, &file[4 + kLinearSize], 4);
    std::memcpy(&flags, &file[4 + kPfFlags], 4);
    std::memcpy(&bits, &file[4 + kBitCount], 4);
    // Offset 88 is the red mask, which describes the luminance bits in this layout.
    std::memcpy(&mask, &file[4 + 88], 4);
    EXPECT_EQ(flags, 0x20000u); // DDPF_LUMINANCE alone: no FourCC
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(mask, 0xFFFFu);
    // A row has 2 pixels of 2 bytes each, so the pitch describes the stored 16-bit layout and not
    // the 8-byte pixels in memory.
    EXPECT_EQ(pitch, 4u);
    // Three words for the whole chain: two pixels of the first level, then one of the second.
    // Green, red and alpha are dropped because they can be rebuilt from the one gray value.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()), (std::vector<uint8_t>{0x2C, 0x01, 0x00, 0xA0, 0x07, 0x70}));
    const Image back = ReadDds(file, kPacked);
    EXPECT_EQ(back.channelFormat, Channel16);
    EXPECT_EQ(back.levels[0][0].bytes, gray.levels[0][0].bytes);
    EXPECT_EQ(back.levels[1][0].bytes, gray.levels[1][0].bytes);

    // One pixel that is not gray anywhere in the chain keeps 64-bit RGBA for all of it.
    Image colour = gray;
    // Blue becomes 0x7008 beside green and red at 0x7007. The change is one unit in the smallest
    // level, so the writer must look at full 16-bit values in every level before it picks
    // luminance.
    colour.levels[1][0].bytes[0] = 0x08;
    const std::vector<uint8_t> rgba = WriteDds(colour);
    std::memcpy(&flags, &rgba[4 + kPfFlags], 4);
    // With the value 4 the pixel format is named by the FourCC field and not by masks.
    EXPECT_EQ(flags, 0x4u);
    // The chain has 2 + 1 pixels of 8 bytes each, directly after the 128 bytes, so no DX10
    // extension is written.
    EXPECT_EQ(rgba.size(), 128u + 8 * 3);
}

TEST(GrayconvDds, RedFirstBgra8IsReordered) {
    Image image = Texture({"1x1", Channel8, WithAlpha, 0, kTexture2D, 1, 1, 1, 1, 32});
    image.levels[0][0].bytes = {0x10, 0x20, 0x30, 0x40};
    std::vector<uint8_t> file = WriteDds(image);
    // The masks are swapped while the pixel stays as it was. Now the first stored byte, 0x10,
    // means red and the third, 0x30, means blue, so the reader must exchange them to give blue
    // first: 30 20 10 40.
    const uint32_t red = 0x000000FF, blue = 0x00FF0000;
    std::memcpy(&file[4 + 88], &red, 4);
    std::memcpy(&file[4 + 96], &blue, 4);
    const Image out = ReadDds(file, kPacked);
    EXPECT_EQ(out.levels[0][0].bytes, (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}));
    EXPECT_EQ(out.dataType, WithAlpha);
}

// One way to spoil a good file. The damage may change fields or the length; the reason need only
// be part of the message, so the rest of the wording can change freely.
struct Malformed {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *reason; // a part of the message
};


TEST(GrayconvDds, MalformedHeadersAreRefusedBeforeAllocating) {
    // 2D Bgra8 8 x 8 with 4 levels; the damage turns it into each bad file.
    const std::vector<uint8_t> good = WriteDds(Texture({"base", Channel8, Opaque, 0, kTexture2D, 8, 8, 1, 4, 32}));
    const std::vector<uint8_t> packed = WriteDds(Texture({"G4", ChannelPacked, Opaque, kG4, kTexture2D, 8, 8, 1, 1, 4}));
    // Turns the file into a volume: the depth flag beside the basic header flags, the volume bit
    // in the second caps field, and the slice count. A case that needs a contradiction overwrites
    // one of these fields afterwards.
    const auto volume = [](std::vector<uint8_t> &f, uint32_t depth) {
        Put(f, kFlags, 0x800000 | 0x1007);
        Put(f, kCaps2, 0x200000);
        Put(f, kDepth, depth);
    };
    // The good file holds 256 + 64 + 16 + 4 = 340 bytes of pixels, and 8 x 8 has no more than 4
    // levels, so a fifth is refused. The large sizes hit different checks: 8192 x 8192 x 4 is 256
    // MiB, within the limit but not in the file; 65536 x 65536 x 4 is 16 GiB, above the limit; and
    // 2^32 - 1 squared at 8 bytes a pixel does not fit in 64 bits.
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
        {"DX10 array of 0 elements", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, 0x30315844); Put(f, 124, 28); Put(f, 128, 3); Put(f, 136, 0); }, "array size of 0"},
        {"DXT1 cut short", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, FourCCFromText("DXT1")); Put(f, kWidth, 64); Put(f, kHeight, 64); Put(f, kMips, 1); }, "the file holds"},
        {"DX10 BC4_SNORM", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, 0x30315844); Put(f, 124, 81); Put(f, 128, 3); Put(f, 136, 1); }, "BC4_SNORM"},
        {"DX10 BC6H", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, 0x30315844); Put(f, 124, 95); Put(f, 128, 3); Put(f, 136, 1); }, "BC6H_UF16"},
        {"BC4 cut short", [](auto &f) { Put(f, kPfFlags, 4); Put(f, kFourCC, FourCCFromText("ATI1")); Put(f, kWidth, 256); Put(f, kHeight, 256); Put(f, kMips, 1); }, "the file holds"},
    };
    // A packed level must hold exactly its FourCC's stride times its height. Once
    // the size was taken for a bit count: a G16, AG8 or A8 file claiming a 1-bit
    // level size crashed decode or gave heap bytes.
    const auto packed1bit = [](const char *fourCC) {
        // At one bit a pixel, 8 x 8 pixels would take 8 bytes, a size that agrees with itself but
        // not with the FourCC: G16 and AG8 need 8 * 8 * 2 = 128 bytes and A8 needs 64. The
        // returned lambda keeps the code by value, so it stays valid after this call ends.
        return [code = FourCCFromText(fourCC)](std::vector<uint8_t> &f) { Put(f, kFourCC, code); Put(f, kLinearSize, 8); };
    };
    // These start from the G4 file, whose level is 8 * 8 / 2 = 32 bytes. The size 33 is one byte
    // off and must fail, so the reader compares for equality and does not settle for a minimum.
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
    // Runs one case on a copy, so the good file stays whole for the next one.
    auto check = [](const std::vector<uint8_t> &base, const Malformed &c) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = base;
        c.damage(file);
        // The reset must come after the copy and the damage, because both may allocate and would
        // be counted against the reader.
        grayconv_test::ResetLargestAllocation();
        try {
            ReadDds(file, kPacked);
            ADD_FAILURE() << "read";
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // The bound leaves room for building the error message but not for pixels at the claimed
        // sizes. It is checked after the catch, so it covers the whole way to the refusal.
        EXPECT_LT(grayconv_test::LargestAllocation(), 4096u);
    };
    for (const Malformed &c : cases) check(good, c);
    for (const Malformed &c : packedCases) check(packed, c);
    // The counterpart to the limit above: if the counter did not see the reader's allocations,
    // each case would pass its bound for no reason. A good read must show at least the first
    // level, 8 * 8 * 4 = 256 bytes.
    grayconv_test::ResetLargestAllocation();
    ReadDds(good, kPacked);
    EXPECT_GE(grayconv_test::LargestAllocation(), 256u); // the count sees a level's buffer
}

// The uncompressed layouts other tools write, one 2 x 1 level each, into the host's Bgra8 or Bgra16.
TEST(GrayconvDds, OtherToolsLayoutsRead) {
    // The field stored holds the level as another tool lays it on disk, host what the reader must
    // make of it. A dxgi other than 0 selects the DX10 form, where that code and not the masks
    // gives the layout.
    struct Case {
        const char *name;
        uint32_t flags, bits, r, g, b, a, dxgi;
        std::vector<uint8_t> stored, host;
        ChannelFormat format;
        DataType dataType;
    };
    const uint32_t RGB = 0x40, ALPHAPIXELS = 0x1, LUMINANCE = 0x20000, ALPHA = 0x2, FOURCC = 0x4;
    // Three rules run through the table. Colours come out blue first, so an RGBA pixel 1 2 3 4
    // becomes 3 2 1 4. A gray value is copied to blue, green and red. A layout without alpha bits
    // reads as Opaque with full alpha, even if the file has something in the spare byte, such as
    // the 9 in BGRX.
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
        // Keeps the magic and header of a valid 2 x 1 file and drops its pixels. The pitch stays
        // as it was written for 32-bit pixels, so the reader must work out the level size from the
        // layout itself.
        file.resize(128);
        Put(file, kPfFlags, c.flags);
        Put(file, kBitCount, c.bits);
        const uint32_t masks[4] = {c.r, c.g, c.b, c.a};
        // Red, green, blue and alpha masks lie 4 bytes apart from 88 to 100. All four are written,
        // zeros included, or the masks of the borrowed Bgra8 header would remain.
        for (size_t i = 0; i < 4; ++i) Put(file, 88 + 4 * i, masks[i]);
        if (c.dxgi) {
            Put(file, kFourCC, 0x30315844);
            // The extension adds 20 bytes after the first 128. It must exist before the writes
            // below, and the fields they leave alone stay 0.
            file.resize(148, 0);
            Put(file, 124, c.dxgi);
            Put(file, 128, 3); // 2D
            Put(file, 136, 1); // one element
        }
        // The pixels go last, since their place depends on whether the extension was added.
        file.insert(file.end(), c.stored.begin(), c.stored.end());
        const Image image = ReadDds(file, kPacked);
        EXPECT_EQ(image.channelFormat, c.format);
        EXPECT_EQ(image.dataType, c.dataType);
        EXPECT_EQ(image.levels[0][0].bytes, c.host);
    }
}

TEST(GrayconvDds, ShapesWithoutADdsFormAreRefused) {
    Image flat = Texture({"2D", Channel8, Opaque, 0, kTexture2D, 2, 2, 1, 1, 32});
    // A 2D texture has a single slice, so a depth of 2 contradicts the type.
    flat.depth = 2;
    Image partialCube = Texture({"cube", Channel8, Opaque, 0, kTextureCube, 2, 2, 6, 1, 32});
    partialCube.depth = 5;
    // The sixth face is removed as well, so that depth and surface count agree and the missing
    // face alone is the reason to refuse.
    partialCube.levels[0].pop_back();
    Image uneven = Texture({"mips", Channel8, Opaque, 0, kTexture2D, 4, 4, 1, 2, 32});
    // The second level of a 4 x 4 texture must be 2 x 2. The header stores just the top size, so a
    // width of 3 here could not be recorded.
    uneven.levels[1][0].width = 3;
    Image empty;
    // The last one is a default Image, without any levels.
    for (const Image *image : {&flat, &partialCube, &uneven, &empty}) EXPECT_THROW(WriteDds(*image), Failure);
}

} // namespace

namespace {

// One BC4 channel block: endpoints, then sixteen 3-bit indexes, texel 0 lowest.
std::vector<uint8_t> Bc4Block(uint8_t e0, uint8_t e1, const std::vector<int> &indexes) {
    uint64_t bits = 0;
    // Texel t occupies bits 3t to 3t + 2. For the indexes 0, 1 the sum is 1 << 3 = 8, so the first
    // index byte is 8. Texels without a given index get 0, the first endpoint.
    for (size_t t = 0; t < indexes.size(); ++t) bits |= uint64_t(indexes[t]) << (3 * t);
    std::vector<uint8_t> block = {e0, e1};
    // Sixteen indexes of 3 bits make 48 bits, stored as 6 bytes with the lowest first. With the
    // two endpoints a block has 8 bytes.
    for (int i = 0; i < 6; ++i) block.push_back(uint8_t(bits >> (8 * i)));
    return block;
}

// A DDS header for block data: FourCC, or "DX10" with a DXGI code.
std::vector<uint8_t> BlockFile(uint32_t fourCC, uint32_t dxgi, uint32_t w, uint32_t h, int32_t levels, bool cube) {
    // An uncompressed texture of the same shape is written for its header alone, which gives a
    // valid size, level count and cube flags. The pixels are cut off below, and the caller must
    // append the blocks.
    std::vector<uint8_t> file = WriteDds(Texture({"header", Channel8, Opaque, 0, cube ? kTextureCube : kTexture2D, w, h,
                                                  cube ? 6 : 1, levels, 32}));
    file.resize(128);
    Put(file, kPfFlags, 4);
    // A dxgi of 0 means that the FourCC itself names the format; any other value puts DX10 here
    // and moves the format into the extension.
    Put(file, kFourCC, dxgi ? 0x30315844 : fourCC);
    if (dxgi) {
        file.resize(148, 0);
        Put(file, 124, dxgi);
        Put(file, 128, 3);
        // An array size of 1 is needed even for a cube, since 0 and larger arrays are refused.
        Put(file, 136, 1);
    }
    return file;
}

} // namespace

// The eight values of each endpoint order, rounded to the nearest; BC5's second
// channel becomes alpha; texels outside the level are dropped.
TEST(GrayconvDds, BlockDecoding) {
    struct Case {
        const char *name;
        BlockChannels channels;
        std::vector<uint8_t> blocks;
        uint32_t width, height;
        std::vector<uint8_t> gray, alpha; // every texel, row by row
    };
    // Uses every index twice, rising and then falling, so each of the eight values is checked and
    // a row or column read in the wrong order shows.
    const std::vector<int> ramp = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) { a.insert(a.end(), b.begin(), b.end()); return a; };
    // With the first endpoint larger, six values lie between: for 255 and 0, index 2 is 6 * 255 /
    // 7 = 218.6, so 219. Otherwise four lie between and indexes 6 and 7 mean 0 and 255: for 60 and
    // 200, index 2 is (4 * 60 + 200) / 5 = 88. Equal endpoints follow the second rule. In the 5 x
    // 2 case the second block gives just its first column, 4 above 3.
    const Case cases[] = {
        {"six interpolated values", BlockChannels::One, Bc4Block(255, 0, ramp), 4, 4,
         {255, 0, 219, 182, 146, 109, 73, 36, 36, 73, 109, 146, 182, 219, 0, 255}, {}},
        {"four interpolated values, 0 and 255", BlockChannels::One, Bc4Block(60, 200, ramp), 4, 4,
         {60, 200, 88, 116, 144, 172, 0, 255, 255, 0, 172, 144, 116, 88, 200, 60}, {}},
        {"equal endpoints", BlockChannels::One, Bc4Block(90, 90, ramp), 4, 4,
         {90, 90, 90, 90, 90, 90, 0, 255, 255, 0, 90, 90, 90, 90, 90, 90}, {}},
        {"BC5: gray, then alpha", BlockChannels::Two, join(Bc4Block(10, 20, {0, 1}), Bc4Block(250, 240, {1, 0})), 2, 1,
         {10, 20}, {240, 250}},
        {"5 x 2: two blocks, the second's last columns dropped", BlockChannels::One,
         join(Bc4Block(1, 2, {0, 0, 0, 1, 1, 0, 0, 0}), Bc4Block(3, 4, {1, 0, 0, 0, 0, 0, 0, 0})), 5, 2,
         {1, 1, 1, 2, 4, 2, 1, 1, 1, 3}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fill value 0xEE occurs in none of the expected results, so a texel the decoder
        // leaves out is noticed.
        std::vector<uint8_t> bgra(size_t(c.width) * c.height * 4, 0xEE);
        DecodeBlocks(c.channels, c.blocks.data(), c.width, c.height, bgra.data());
        for (size_t i = 0; i < c.gray.size(); ++i) {
            EXPECT_EQ(bgra[4 * i], c.gray[i]) << "texel " << i;
            EXPECT_EQ(bgra[4 * i + 1], c.gray[i]);
            EXPECT_EQ(bgra[4 * i + 2], c.gray[i]);
            // One channel must give full alpha, and the decoder has to write it, because the
            // buffer did not start with 255.
            EXPECT_EQ(bgra[4 * i + 3], c.alpha.empty() ? 255 : c.alpha[i]) << "texel " << i;
        }
    }
}

// Every name of BC4 and BC5 is read, every level of every face from its own
// place in the file (a cube face by face), as gray or gray + alpha.
TEST(GrayconvDds, BlockCompressedFilesReadWhole) {
    // The flag two marks the BC5 names, which store a gray block and then an alpha block of 8
    // bytes each for every 4 x 4 texels.
    struct Case {
        const char *name;
        uint32_t fourCC, dxgi;
        bool two;
    };
    const Case cases[] = {
        {"ATI1", FourCCFromText("ATI1"), 0, false}, {"BC4U", FourCCFromText("BC4U"), 0, false},
        {"DX10 BC4_UNORM", 0, 80, false},           {"ATI2", FourCCFromText("ATI2"), 0, true},
        {"BC5U", FourCCFromText("BC5U"), 0, true},  {"DX10 BC5_UNORM", 0, 83, true},
    };
    for (const Case &c : cases) {
        for (bool cube : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cube ? " cube" : " 2D"));
            // 6 x 4, 3 levels (6 x 4, 3 x 2, 1 x 1): 2, 1 and 1 blocks a face, each of one value.
            std::vector<uint8_t> file = BlockFile(c.fourCC, c.dxgi, 6, 4, 3, cube);
            // Rises by 3 with every block, so that neither a gray value nor the alpha one above it
            // is used twice. The 24 blocks of a cube end at 10 + 23 * 3 = 79, well inside a byte.
            uint8_t next = 10;
            for (int face = 0; face < (cube ? 6 : 1); ++face)
                for (int block = 0; block < 4; ++block, next += 3) {
                    // Equal endpoints with all indexes 0 decode to one flat value, so a single
                    // texel is enough to identify the block.
                    const std::vector<uint8_t> b = Bc4Block(next, next, {});
                    file.insert(file.end(), b.begin(), b.end());
                    if (c.two) {
                        const std::vector<uint8_t> a = Bc4Block(uint8_t(next + 1), uint8_t(next + 1), {});
                        file.insert(file.end(), a.begin(), a.end());
                    }
                }
            const Image image = ReadDds(file, kPacked);
            EXPECT_EQ(image.channelFormat, Channel8);
            EXPECT_EQ(image.dataType, c.two ? WithAlpha : Opaque);
            ASSERT_EQ(image.LevelCount(), 3);
            // Starts the same count again. The loops below must visit face, level and block in the
            // order in which the blocks were appended, or the expected values no longer match.
            next = 10;
            for (size_t face = 0; face < (cube ? 6u : 1u); ++face)
                for (int level = 0; level < 3; ++level) {
                    // The image is indexed by level and then face, the reverse of the file's
                    // order, so a reader that mixed the two up would fail here for the cube.
                    const Surface &s = image.levels[size_t(level)][face];
                    ASSERT_EQ(s.bytes.size(), size_t(s.width) * s.height * 4);
                    // Just the first level, 6 texels wide, needs a second block; 3 x 2 and 1 x 1
                    // fit into one.
                    for (int block = 0; block < (level == 0 ? 2 : 1); ++block, next += 3) {
                        // A block is 4 texels of 4 bytes wide, so block 1 begins at byte 16 of the
                        // top row, which is texel 4 of 6.
                        const size_t at = size_t(block) * 16; // first texel of the block's columns
                        EXPECT_EQ(s.bytes[at], next) << "face " << face << " level " << level;
                        EXPECT_EQ(s.bytes[at + 3], c.two ? next + 1 : 255);
                    }
                }
        }
    }
}
