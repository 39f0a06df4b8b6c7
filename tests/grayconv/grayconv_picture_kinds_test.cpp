// Every kind and layout of picture file that grayconv reads, one small file
// each (tests/grayconv/pictures), decoded to the same pixels by every build:
// the digests were taken from the Windows build's codecs under Wine, and the
// native build's libraries must give the same. Subsampled JPEG and BC1 to BC3
// DDS are left out: there the two builds' decoders differ (docs/native-images.md).
#include "formats/dds.h"
#include "formats/file_kind.h"
#include "services/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <set>

using namespace grayconv;

namespace {

std::vector<uint8_t> Fixture(const std::string &name) {
    std::ifstream in(std::string(GRAYCONV_PICTURES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t Fnv1a(const std::vector<uint8_t> &bytes) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ULL;
    return h;
}

TEST(GrayconvPictureKinds, EveryFileDecodesToTheSamePixelsOnEveryBuild) {
    const struct Case {
        const char *file;
        uint32_t width, height;
        bool wide, alpha;
        uint64_t digest;
        const char *layout;  // what `info` names, for the kinds whose header grayconv does not read itself
        const char *refusal; // null: decoded
    } cases[] = {
        {"bmp_1.bmp", 13, 11, false, false, 0xC85800809BCA5011ULL, "", nullptr},
        {"bmp_1555.bmp", 0, 0, false, false, 0, "", "the platform cannot convert the BMP file's pixels to 32-bit BGRA: its pixel layout is not one the platform reads"},
        {"bmp_24.bmp", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "", nullptr},
        {"bmp_24_topdown.bmp", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "", nullptr},
        {"bmp_32.bmp", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "", nullptr},
        {"bmp_32v5.bmp", 13, 11, false, true, 0x31CB7FB4A6635152ULL, "", nullptr},
        {"bmp_4.bmp", 13, 11, false, false, 0xB7BDD409BD2EAF58ULL, "", nullptr},
        {"bmp_555.bmp", 13, 11, false, false, 0x5FEA755DD7F253A3ULL, "", nullptr},
        {"bmp_565.bmp", 13, 11, false, false, 0x97CA81D1B0431380ULL, "", nullptr},
        {"bmp_8gray.bmp", 13, 11, false, false, 0x27181B24D71196CBULL, "", nullptr},
        {"bmp_8pal.bmp", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "", nullptr},
        {"gif_interlaced.gif", 13, 11, false, true, 0xD45F28EDB6E8AB98ULL, "", nullptr},
        {"gif_plain.gif", 13, 11, false, false, 0xF76FA94A02863E5DULL, "", nullptr},
        {"gif_trns.gif", 13, 11, false, true, 0xD45F28EDB6E8AB98ULL, "", nullptr},
        {"ico_bmp32.ico", 16, 16, false, true, 0xDCA614A7033DCF38ULL, "32bpp BGRA", nullptr},
        {"ico_bmp_pal.ico", 16, 16, false, true, 0x6E2481E589998CAEULL, "32bpp BGRA", nullptr},
        {"ico_png.ico", 16, 16, false, true, 0x7F261D2E4CCD5B65ULL, "32bpp BGRA", nullptr},
        {"ico_empty.ico", 0, 0, false, false, 0, "", "unreadable ICO: the platform's decoder finds no picture in it: its data is damaged or cut short"},
        {"jpg_444.jpg", 37, 29, false, false, 0x7169957F93A4F75AULL, "", nullptr},
        {"jpg_cmyk.jpg", 37, 29, false, false, 0xDFBD1A0FB6C6CD76ULL, "", nullptr},
        {"jpg_gray.jpg", 37, 29, false, false, 0x764FD710691E3779ULL, "", nullptr},
        {"png_ga16.png", 13, 11, true, true, 0xBEC386274BF558FBULL, "", nullptr},
        {"png_ga8.png", 13, 11, false, true, 0x61F9715C612527D6ULL, "", nullptr},
        {"png_gray1.png", 13, 11, false, false, 0xC85800809BCA5011ULL, "", nullptr},
        {"png_gray16.png", 13, 11, true, false, 0x409176346B340495ULL, "", nullptr},
        {"png_gray16_interlaced.png", 13, 11, true, false, 0x409176346B340495ULL, "", nullptr},
        {"png_gray16_trns.png", 13, 11, true, true, 0x885AFA2466307F13ULL, "", nullptr},
        {"png_gray2.png", 13, 11, false, false, 0x265D1D58D2A7CF83ULL, "", nullptr},
        {"png_gray4.png", 13, 11, false, false, 0x5B6DE1E89B9E626BULL, "", nullptr},
        {"png_gray8.png", 13, 11, false, false, 0x27181B24D71196CBULL, "", nullptr},
        {"png_gray8_trns.png", 13, 11, false, true, 0x0F2BE060C0F74DCAULL, "", nullptr},
        {"png_million_and_one_wide.png", 0, 0, false, false, 0, "", "the platform's imaging codecs cannot read this PNG file: its format is not one the platform knows"},
        {"png_pal1.png", 13, 11, false, false, 0x3A9A4ABF1C43DAA2ULL, "", nullptr},
        {"png_pal2.png", 13, 11, false, false, 0x941069AD76141F19ULL, "", nullptr},
        {"png_pal4.png", 13, 11, false, false, 0xA8E3CB207825EF82ULL, "", nullptr},
        {"png_pal8.png", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "", nullptr},
        {"png_pal8_trns.png", 13, 11, false, true, 0x6AD4FD53E0832359ULL, "", nullptr},
        {"png_rgb16.png", 13, 11, true, false, 0x2D09555BECADB729ULL, "", nullptr},
        {"png_rgb8.png", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "", nullptr},
        {"png_rgb8_interlaced.png", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "", nullptr},
        {"png_rgb8_trns.png", 13, 11, false, true, 0x5C530BB5E9B97486ULL, "", nullptr},
        {"png_rgba16.png", 13, 11, true, true, 0x36B5EAC3E100561FULL, "", nullptr},
        {"png_rgba8.png", 13, 11, false, true, 0x31CB7FB4A6635152ULL, "", nullptr},
        {"png_rgba8_interlaced.png", 13, 11, false, true, 0x31CB7FB4A6635152ULL, "", nullptr},
        {"tif_bw.tif", 13, 11, false, false, 0xC85800809BCA5011ULL, "Black and White", nullptr},
        {"tif_ga8.tif", 13, 11, false, true, 0x61F9715C612527D6ULL, "32bpp BGRA", nullptr},
        {"tif_gray16.tif", 13, 11, true, false, 0x409176346B340495ULL, "16bpp Grayscale", nullptr},
        {"tif_gray16_lzw.tif", 13, 11, true, false, 0x409176346B340495ULL, "16bpp Grayscale", nullptr},
        {"tif_gray8.tif", 13, 11, false, false, 0x27181B24D71196CBULL, "8bpp Grayscale", nullptr},
        {"tif_gray8_lzw.tif", 13, 11, false, false, 0x27181B24D71196CBULL, "8bpp Grayscale", nullptr},
        {"tif_pal8.tif", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "8bpp Indexed", nullptr},
        {"tif_rgb16.tif", 13, 11, true, false, 0x2D09555BECADB729ULL, "48bpp RGB", nullptr},
        {"tif_rgb8.tif", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "24bpp BGR", nullptr},
        {"tif_rgb8_deflate.tif", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "24bpp BGR", nullptr},
        {"tif_rgb8_tiled.tif", 13, 11, false, false, 0x4ED7F71ADFD07D6FULL, "24bpp BGR", nullptr},
        {"tif_rgba16.tif", 13, 11, true, true, 0x36B5EAC3E100561FULL, "64bpp RGBA", nullptr},
        {"tif_rgba16_assoc.tif", 0, 0, false, false, 0, "", "the platform cannot convert the TIFF file's pixels (64bpp PRGBA) to 32-bit BGRA: its pixel layout is not one the platform reads"},
        {"tif_rgba8.tif", 13, 11, false, true, 0x31CB7FB4A6635152ULL, "32bpp BGRA", nullptr},
        {"tif_rgba8_assoc.tif", 13, 11, false, true, 0x5DE2222319800E33ULL, "32bpp PBGRA", nullptr},
        {"tif_rgba8_lzw.tif", 13, 11, false, true, 0x31CB7FB4A6635152ULL, "32bpp BGRA", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = Fixture(c.file);
        ASSERT_FALSE(file.empty());
        const FileKind kind = SniffFileKind(file, c.file);
        if (c.refusal) {
            try {
                DecodePicture(file, kind);
                ADD_FAILURE() << "read";
            } catch (const Failure &e) {
                EXPECT_EQ(std::string(e.what()), c.refusal);
            }
            continue;
        }
        const Image image = DecodePicture(file, kind);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.channelFormat, c.wide ? Channel16 : Channel8);
        EXPECT_EQ(image.dataType, c.alpha ? WithAlpha : Opaque);
        EXPECT_EQ(Fnv1a(image.levels.at(0).at(0).bytes), c.digest) << std::hex << Fnv1a(image.levels[0][0].bytes);
        if (*c.layout) {
            PictureSize size;
            EXPECT_EQ(DescribePicture(file, size), c.layout);
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.sixteenBits, c.wide);
        }
    }
}

// Random damage to every file: refused, or read into pixels of the size it
// claims. A damaged header may claim up to the memory limit, which a 32-bit
// process may not find room for: out of memory is a refusal too (grayconv
// reports it, and a batch runs the file again alone).
TEST(GrayconvPictureKinds, DamagedFilesOfEveryKindNeverCrash) {
    std::mt19937 random(27);
    std::set<std::string> names; // in order, so that every build damages alike
    for (const auto &entry : std::filesystem::directory_iterator(GRAYCONV_PICTURES_DIR)) names.insert(entry.path().filename().string());
    for (const std::string &name : names) {
        const std::vector<uint8_t> seed = Fixture(name);
        const FileKind kind = SniffFileKind(seed, name);
        for (int n = 0; n < 40; ++n) {
            std::vector<uint8_t> file = seed;
            if (n % 2 && file.size() > 9) file.resize(8 + random() % (file.size() - 8));
            for (int k = 0; k < 3; ++k) file[4 + random() % (file.size() - 4)] ^= uint8_t(1 + random() % 255);
            try {
                const Image image = DecodePicture(file, kind);
                EXPECT_EQ(image.levels[0][0].bytes.size(), size_t(image.width) * image.height * (image.channelFormat == Channel16 ? 8 : 4))
                    << name << " case " << n;
            } catch (const Failure &) {
            } catch (const std::bad_alloc &) {
            }
        }
    }
}

// A BC1 file of the shape (its surfaces' sizes; pixels ignored) holding the given blocks.
std::vector<uint8_t> Bc1File(const Image &shape, const std::vector<uint8_t> &blocks) {
    std::vector<uint8_t> file = WriteDds(shape);
    file.resize(128);
    std::memset(&file[80], 0, 28);
    file[80] = 4; // the FourCC flag
    std::memcpy(&file[84], "DXT1", 4);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

Image Shape(int32_t type, uint32_t size, int32_t depth, int32_t levels) {
    Image shape;
    shape.textureType = type;
    shape.width = shape.height = size;
    shape.depth = depth;
    for (int32_t level = 0; level < levels; ++level) {
        const uint32_t s = std::max(1u, size >> level);
        shape.levels.emplace_back(size_t(FacesAt(type, depth, level)), Surface{s, s, std::vector<uint8_t>(size_t(s) * s * 4)});
    }
    return shape;
}

// BC1 cube maps and volumes: every face or slice from where it lies in the
// file, as the same blocks read as a 2D picture. Each face's blocks are of one
// colour of its own.
TEST(GrayconvPictureKinds, BlockCompressedFacesAndSlicesComeFromTheirPlaces) {
    struct Case {
        int32_t type, faces, levels;
        uint32_t size;
    } cases[] = {{kTextureCube, 6, 2, 8}, {kTextureVolume, 3, 1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type == kTextureCube ? "cube" : "volume");
        // A block's first colour (RGB 565) and index 0 throughout.
        auto blocks = [](int face, uint32_t count) {
            const uint16_t colour = uint16_t((face * 5 + 3) << 11 | (face * 9 + 7) << 5 | (31 - face));
            std::vector<uint8_t> out;
            for (uint32_t b = 0; b < count; ++b) out.insert(out.end(), {uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0, 0, 0});
            return out;
        };
        auto blockCount = [&](int32_t level) { return std::max(1u, (c.size >> level) / 4) * std::max(1u, (c.size >> level) / 4); };
        // Faces one after another, each with its chain; a volume's slices of level 0 one after another.
        std::vector<uint8_t> data;
        for (int face = 0; face < c.faces; ++face)
            for (int32_t level = 0; level < (c.type == kTextureCube ? c.levels : 1); ++level) {
                const std::vector<uint8_t> b = blocks(face, blockCount(level));
                data.insert(data.end(), b.begin(), b.end());
            }
        const std::vector<uint8_t> file = Bc1File(Shape(c.type, c.size, c.faces, c.levels), data);
        const Image faces = DecodeDdsFaces(file, ReadDdsShape(file, {}, file.size()));
        ASSERT_EQ(faces.levels.size(), 1u);
        ASSERT_EQ(faces.levels[0].size(), size_t(c.faces));
        for (int face = 0; face < c.faces; ++face) {
            const Image flat = DecodePicture(Bc1File(Shape(kTexture2D, c.size, 1, 1), blocks(face, blockCount(0))), FileKind::Dds);
            EXPECT_EQ(faces.levels[0][size_t(face)].bytes, flat.levels[0][0].bytes) << "face " << face;
            EXPECT_NE(faces.levels[0][size_t(face)].bytes, faces.levels[0][size_t(face ? face - 1 : 1)].bytes) << "face " << face;
        }
    }
}

// Every layout of every output kind, written to the same bytes by both builds
// (digests of the Windows build's files under Wine); a strip of an even size,
// since Wine's TIFF encoder leaves an odd one's pad byte unset.
TEST(GrayconvPictureKinds, EveryLayoutIsWrittenToTheSameBytesOnEveryBuild) {
    const struct Case {
        ChannelFormat format;
        bool gray, opaque;
        uint64_t png, tiff, bmp; // 0: refused
    } cases[] = {
        {Channel8, true, true, 0x8171CF2B70617A80ULL, 0x36D501518498BD08ULL, 0x7E2C63319D9AF605ULL},
        {Channel8, true, false, 0xAE9A89E687D8D8AFULL, 0xC0CD05143335D75ULL, 0},
        {Channel8, false, true, 0xCAE4D8D2DFE5DC28ULL, 0xCE2DB6358D55C75CULL, 0x33AEF1C9CB1F6FC4ULL},
        {Channel8, false, false, 0xA2BC49EA239534C7ULL, 0x5276F4340DF6C258ULL, 0},
        {Channel16, true, true, 0x1CCDBB7F69E951D4ULL, 0xD6D9600E06499121ULL, 0},
        {Channel16, false, true, 0x501BE6BD0D5EB591ULL, 0xA33A0F00657F64E4ULL, 0},
        {Channel16, false, false, 0xF549321BD6434E30ULL, 0xD9A63FDD6896BB3FULL, 0},
    };
    const uint32_t w = 38, h = 23;
    for (const Case &c : cases) {
        const size_t channel = c.format == Channel16 ? 2 : 1;
        Surface level{w, h, std::vector<uint8_t>(size_t(w) * h * 4 * channel)};
        for (size_t i = 0; i < level.bytes.size(); ++i) {
            const size_t ch = i / channel % 4, x = i / (4 * channel) % w, y = i / (4 * channel) / w;
            level.bytes[i] = ch == 3 && c.opaque ? 0xFF
                             : c.gray && ch < 3 ? uint8_t(x * 3 + y * 7 + i % channel * 13)
                                                : uint8_t(x * (ch + 3) + y * (ch * 5 + 1) + i % channel * 29 + x * y % 7);
        }
        const std::pair<OutputKind, uint64_t> kinds[] = {{OutputKind::Png, c.png}, {OutputKind::Tiff, c.tiff}, {OutputKind::Bmp, c.bmp}};
        for (const auto &[kind, digest] : kinds) {
            SCOPED_TRACE(std::string(OutputKindName(kind)) + (c.format == Channel16 ? " 16-bit" : " 8-bit") +
                         (c.gray ? " gray" : " colour") + (c.opaque ? "" : " with alpha"));
            uint64_t written = 0;
            try {
                written = Fnv1a(WritePicture(level, c.format, kind).bytes);
            } catch (const Failure &) {
            }
            EXPECT_EQ(written, digest) << std::hex << "0x" << written;
        }
    }
}

} // namespace
