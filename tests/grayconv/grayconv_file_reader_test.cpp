// The file readers on damaged input: thousands of mutated headers and
// truncations of valid files. Each must either be refused with a Failure (never
// another exception, such as an allocation that ran away) or give a texture
// that the file really holds.
#include "formats/dds.h"
#include "pictures/image.h"
#include "formats/png.h"
#include "png_fixture.h"
#include "formats/tga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace grayconv;

namespace {

const std::vector<uint32_t> kPacked = {FourCCFromText("G1"), FourCCFromText("G4"), FourCCFromText("AG8"),
                                       FourCCFromText("G16")};

Image Texture(ChannelFormat format, uint32_t fourCC, int32_t textureType, uint32_t size, int32_t depth,
              int32_t levels, uint32_t bitsPerPixel) {
    Image image;
    image.channelFormat = format;
    image.fourCC = fourCC;
    image.textureType = textureType;
    image.width = image.height = size;
    image.depth = depth;
    for (int32_t i = 0; i < levels; ++i) {
        image.levels.emplace_back();
        for (int32_t j = 0; j < FacesAt(textureType, depth, i); ++j) {
            const uint32_t s = MipSize(size, i);
            image.levels.back().push_back(Surface{s, s, std::vector<uint8_t>(size_t(*LevelBytes(s, s, bitsPerPixel)), uint8_t(i + j))});
        }
    }
    return image;
}

// Either a Failure, or a texture no larger than the file.
void ExpectSafe(const std::vector<uint8_t> &file, const std::string &what) {
    try {
        const Image image = ReadDds(file, kPacked);
        EXPECT_LE(image.PixelBytes() + 128, file.size()) << what;
        for (int32_t i = 0; i < image.LevelCount(); ++i)
            EXPECT_EQ(int32_t(image.levels[size_t(i)].size()), FacesAt(image.textureType, image.depth, i)) << what;
    } catch (const Failure &) {
    } catch (const std::exception &e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

TEST(GrayconvFileReader, MutatedDdsHeadersAreRefusedOrHeld) {
    const std::vector<std::vector<uint8_t>> seeds = {
        WriteDds(Texture(ChannelPacked, FourCCFromText("G4"), kTexture2D, 32, 1, 6, 4)),
        WriteDds(Texture(ChannelPacked, FourCCFromText("AG8"), kTextureCube, 8, 6, 4, 16)),
        WriteDds(Texture(Channel8, 0, kTextureVolume, 8, 8, 4, 32)),
        WriteDds(Texture(Channel16, 0, kTexture2D, 4, 1, 3, 64)),
    };
    const uint32_t edges[] = {0, 1, 2, 3, 6, 7, 8, 31, 32, 33, 36, 124, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 65536};
    std::mt19937 random(20261222);
    for (size_t n = 0; n < 4000; ++n) {
        std::vector<uint8_t> file = seeds[n % seeds.size()];
        for (int k = int(random() % 3); k >= 0; --k) {
            const size_t word = 1 + random() % 31; // any header word after the magic
            const uint32_t v = random() % 2 ? edges[random() % (sizeof edges / sizeof edges[0])] : uint32_t(random());
            std::memcpy(&file[4 * word], &v, 4);
        }
        if (random() % 4 == 0) file.resize(random() % (file.size() + 1));
        ExpectSafe(file, "case " + std::to_string(n));
    }
    for (const auto &seed : seeds)
        for (size_t cut = 0; cut < seed.size(); cut += 7) ExpectSafe({seed.begin(), seed.begin() + long(cut)}, "cut");
}

// Damage anywhere in a PNG breaks a CRC or the zlib stream: the checks refuse it.
TEST(GrayconvFileReader, DamagedPngsAreRefused) {
    const std::vector<uint8_t> png = grayconv_test::PatternPng(37, 23);
    std::mt19937 random(7);
    for (size_t n = 0; n < 300; ++n) {
        std::vector<uint8_t> file = png;
        if (n % 2) file.resize(9 + random() % (file.size() - 9));
        for (int k = 0; k < 4; ++k) file[8 + random() % (file.size() - 8)] ^= uint8_t(1 + random() % 255);
        try {
            CheckPng(file);
            ADD_FAILURE() << "case " << n << " accepted";
        } catch (const Failure &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "case " << n << ": " << e.what();
        }
    }
}

// A TGA of every header field mutated, and cut: a Failure, or a picture of the header's size.
TEST(GrayconvFileReader, MutatedTgaHeadersAreRefusedOrHeld) {
    // 5 x 3, 24-bit, run-length encoded: one run of 15 pixels.
    const std::vector<uint8_t> seed = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 24, 0, 0x8E, 1, 2, 3};
    std::mt19937 random(11);
    for (size_t n = 0; n < 3000; ++n) {
        std::vector<uint8_t> file = seed;
        for (int k = int(random() % 3); k >= 0; --k) file[random() % file.size()] = uint8_t(random());
        if (random() % 4 == 0) file.resize(random() % (file.size() + 1));
        if (random() % 4 == 0) file.resize(file.size() + random() % 600, uint8_t(random()));
        try {
            const Image image = ReadTga(file);
            EXPECT_EQ(image.levels[0][0].bytes.size(), size_t(image.width) * image.height * 4) << n;
        } catch (const Failure &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "case " << n << ": " << e.what();
        }
    }
}

} // namespace
