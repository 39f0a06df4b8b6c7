// The mip chain of volumes (slices combined along the depth) and alpha-test
// coverage held down the chain, on small fixtures.
#include "pictures/coverage.h"
#include "pictures/mips.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace grayconv;

namespace {

Surface Filled(uint32_t width, uint32_t height, uint8_t gray, uint8_t alpha) {
    Surface s{width, height, {}};
    for (size_t k = 0; k < size_t(width) * height; ++k) s.bytes.insert(s.bytes.end(), {gray, gray, gray, alpha});
    return s;
}

// An 8 x 8 alpha level whose first `opaque` pixels pass any test.
Surface FirstOpaque(size_t opaque) {
    Surface s = Filled(8, 8, 0, 0);
    for (size_t k = 0; k < opaque; ++k) s.bytes[4 * k + 3] = 255;
    return s;
}

// 4 x 4 with alphas 0, 16, ... 240: a scale can make any of 0..15 pixels pass.
Surface AlphaSteps() {
    Surface s = Filled(4, 4, 0, 0);
    for (size_t k = 0; k < 16; ++k) s.bytes[4 * k + 3] = uint8_t(16 * k);
    return s;
}

// Two equal slices combine to themselves, so a volume of them has the chain of
// one slice as a 2D texture under every filter, although its levels take the
// volume's way (filtered, combined along the depth, then turned to bytes).
TEST(GrayconvChain, VolumeOfEqualSlicesHasTheChainOfOne) {
    std::mt19937 rng(3);
    Image flat = MakeBgra8(7, 5, WithAlpha);
    for (auto &b : flat.levels[0][0].bytes) b = uint8_t(rng());
    for (Filter filter : {Filter::Box, Filter::Triangle, Filter::Lanczos, Filter::Kaiser})
        for (bool linear : {false, true}) {
            SCOPED_TRACE(std::string(FilterName(filter)) + (linear ? ", linear" : ""));
            const FilterOptions options{filter, Edge::Clamp, linear, false};
            Image plain = flat, volume = flat;
            volume.textureType = kTextureVolume;
            volume.depth = 2;
            volume.levels[0].push_back(volume.levels[0][0]);
            ASSERT_EQ(BuildMipChain(plain, 0, options), 3);
            ASSERT_EQ(BuildMipChain(volume, 0, options), 3);
            for (size_t level = 1; level < 3; ++level) {
                ASSERT_EQ(volume.levels[level].size(), 1u) << "level " << level;
                EXPECT_EQ(volume.levels[level][0].bytes, plain.levels[level][0].bytes) << "level " << level;
            }
        }
}

// An odd depth: 2 x 2 x 3 has one slice below, the mean of all three.
TEST(GrayconvChain, OddDepthCombinesEverySlice) {
    Image volume = MakeBgra8(2, 2, Opaque);
    volume.textureType = kTextureVolume;
    volume.depth = 3;
    volume.levels[0] = {Filled(2, 2, 0, 255), Filled(2, 2, 30, 255), Filled(2, 2, 90, 255)};
    ASSERT_EQ(BuildMipChain(volume, 0, FilterOptions{Filter::Box, Edge::Clamp, false, false}), 2);
    ASSERT_EQ(volume.levels[1].size(), 1u);
    EXPECT_EQ(volume.levels[1][0].bytes, Filled(1, 1, 40, 255).bytes);
}

// A level all of one alpha: no scale reaches level 0's share, so pixels of
// that value move across the threshold to just past it, spread over the
// level (the same count in every row), not taken from its top.
TEST(GrayconvCoverage, TiesMoveSpreadOverTheLevel) {
    struct Case {
        uint8_t alpha;
        size_t opaque;   // of level 0's 64 pixels
        uint8_t movedTo; // the value next to the threshold 127.5 on the other side
    } cases[] = {{100, 32, 128}, {255, 48, 127}, {100, 8, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE("alpha " + std::to_string(c.alpha) + ", " + std::to_string(c.opaque) + " opaque");
        Image image;
        image.levels = {{FirstOpaque(c.opaque)}, {Filled(8, 8, 0, c.alpha)}};
        KeepCoverage(image, 0.5);
        const Surface &s = image.levels[1][0];
        for (size_t row = 0; row < 8; ++row) {
            size_t passing = 0;
            for (size_t x = 0; x < 8; ++x) {
                const uint8_t alpha = s.bytes[4 * (row * 8 + x) + 3];
                EXPECT_TRUE(alpha == c.alpha || alpha == c.movedTo) << int(alpha);
                passing += alpha >= 128;
            }
            EXPECT_EQ(passing, c.opaque / 8) << "row " << row;
        }
    }
}

// Each face of a cube is held to the same face of level 0; a volume's slices,
// which halve, to level 0's slices as a whole.
TEST(GrayconvCoverage, FacesKeepTheirOwnShareAndSlicesTheirMean) {
    Image cube;
    cube.levels.resize(2);
    for (size_t face = 0; face < 6; ++face) {
        cube.levels[0].push_back(FirstOpaque(8 * face + 4));
        cube.levels[1].push_back(AlphaSteps());
    }
    KeepCoverage(cube, 0.5);
    for (size_t face = 0; face < 6; ++face)
        EXPECT_EQ(AlphaCoverage(cube.levels[1][face], 0.5), double(2 * face + 1) / 16) << "face " << face;

    Image volume;
    volume.levels = {{FirstOpaque(4), FirstOpaque(28)}, {AlphaSteps()}};
    KeepCoverage(volume, 0.5);
    EXPECT_EQ(AlphaCoverage(volume.levels[1][0], 0.5), 0.25);
}

} // namespace
