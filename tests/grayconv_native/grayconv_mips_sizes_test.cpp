// The host-side mip chain (level sizes, the 2 x 2 box filter) and the
// overflow-checked size arithmetic every reader sizes its buffers with.
#include "pictures/image.h"
#include "pictures/mips.h"

#include <gtest/gtest.h>

#include <limits>

using namespace grayconv;

namespace {

TEST(GrayconvMips, ChainLengthAndLevelSizes) {
    struct Case {
        uint32_t w, h;
        int32_t asked, built;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
    const Case cases[] = {
        {5, 3, 0, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {8, 2, 2, 2, {{8, 2}, {4, 1}}},
        {4, 4, 10, 3, {{4, 4}, {2, 2}, {1, 1}}}, // more than the full chain: cut to it
        {1, 1, 0, 1, {{1, 1}}},
        {1, 4, -3, 3, {{1, 4}, {1, 2}, {1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", " + std::to_string(c.asked));
        Image image = MakeBgra8(c.w, c.h, Opaque);
        EXPECT_EQ(BuildMipChain(image, c.asked), c.built);
        ASSERT_EQ(image.LevelCount(), c.built);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const Surface &s = image.levels[i].at(0);
            EXPECT_EQ(std::make_pair(s.width, s.height), c.sizes[i]) << "level " << i;
            EXPECT_EQ(s.bytes.size(), size_t(s.width) * s.height * 4) << "level " << i;
        }
    }
}

TEST(GrayconvMips, BoxFilterRoundsToNearestPerChannel) {
    // 4 x 2 -> 2 x 1 -> 1 x 1. Left block: channel sums 7, 1, 2, 1020; right block: 0, 4, 6, 10.
    Image image = MakeBgra8(4, 2, WithAlpha);
    image.levels[0][0].bytes = {
        1, 0, 0, 255,  2, 0, 1, 255,  0, 1, 1, 2,  0, 1, 1, 2,
        2, 1, 1, 255,  2, 0, 0, 255,  0, 1, 2, 3,  0, 1, 2, 3,
    };
    ASSERT_EQ(BuildMipChain(image, 0, FilterOptions{Filter::Box, Edge::Clamp, false, true}), 3);
    EXPECT_EQ(image.levels[1][0].bytes, (std::vector<uint8_t>{2, 0, 1, 255, 0, 1, 2, 3}));
    // A one-row level: each pixel is the mean of its two columns, from level 1 before rounding
    // (blue 7/4 and 0 give 0.875, red 2/4 and 6/4 give 1).
    EXPECT_EQ(image.levels[2][0].bytes, (std::vector<uint8_t>{1, 1, 1, 129}));
}

TEST(GrayconvMips, OnlyConsistent8BitShapesGetAChain) {
    Image wide = MakeBgra8(2, 2, Opaque);
    wide.channelFormat = Channel16;
    Image cube = MakeBgra8(2, 2, Opaque);
    cube.textureType = kTextureCube;
    Image none;
    for (Image *image : {&wide, &cube, &none}) EXPECT_THROW(BuildMipChain(*image, 0), Failure);
}

// A chain past the memory limit is refused naming the most levels that fit.
TEST(GrayconvSizes, ChainsPastTheLimitNameTheLevelsThatFit) {
    struct Case {
        int32_t textureType;
        uint32_t width, height;
        int32_t depth, levels;
        const char *message; // "" : fits
    } cases[] = {
        {kTexture2D, 11000, 11000, 1, 14, "the chain of 14 levels needs 645326176 bytes (615.4 MiB), more than the "
                                          "pixel memory limit of 536870912 bytes (512.0 MiB); -m 1 fits"},
        {kTexture2D, 11000, 11000, 1, 1, ""},
        {kTexture2D, 16384, 8192, 1, 2, "; -m 1 fits"}, // level 0 alone is the whole limit
        {kTexture2D, 8192, 8192, 1, 14, ""},
        {kTextureCube, 4096, 4096, 6, 13, ""}, // 8 bytes below the limit
        {kTextureCube, 4100, 4100, 6, 13, "the chain of 13 levels needs"},
        {kTextureCube, 4100, 4100, 6, 13, "; -m 4 fits"},
        {kTextureVolume, 512, 512, 480, 10, "; -m 1 fits"},
    };
    for (const Case &c : cases) {
        std::string error;
        try {
            CheckChainSize(c.textureType, c.width, c.height, c.depth, c.levels);
        } catch (const Failure &e) {
            error = e.what();
        }
        if (!*c.message) EXPECT_EQ(error, "") << c.width << " x " << c.height;
        else EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(GrayconvSizes, CheckedArithmeticStopsAtSixtyFourBits) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(CheckedMul(uint64_t(1) << 32, uint64_t(1) << 31), uint64_t(1) << 63);
    EXPECT_EQ(CheckedMul(uint64_t(1) << 32, uint64_t(1) << 32), std::nullopt);
    EXPECT_EQ(CheckedMul(max, 0), 0u);
    EXPECT_EQ(CheckedAdd(max - 1, 1), max);
    EXPECT_EQ(CheckedAdd(max, 1), std::nullopt);
    // nullopt carries through every later step.
    EXPECT_EQ(CheckedAdd(CheckedMul(max, 2), 0), std::nullopt);
    EXPECT_EQ(CheckedMul(0, CheckedAdd(max, 1)), std::nullopt);
}

TEST(GrayconvSizes, LevelBytesRoundsEachRowUpToWholeBytes) {
    struct Case {
        uint32_t w, h, bits;
        std::optional<uint64_t> bytes;
    };
    const uint32_t big = 0xFFFFFFFF;
    const Case cases[] = {
        {1, 1, 1, 1},   {8, 1, 1, 1},   {9, 3, 1, 6},        {3, 2, 4, 4},
        {5, 5, 2, 10},  {7, 1, 32, 28}, {big, 1, 64, uint64_t(big) * 8},
        {big, big, 8, uint64_t(big) * big}, {big, big, 16, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LevelBytes(c.w, c.h, c.bits), c.bytes) << c.w << " x " << c.h << " at " << c.bits << " bits";
}

} // namespace
