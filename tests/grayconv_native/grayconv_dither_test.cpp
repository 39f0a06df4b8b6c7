// Dithering of gray planes (Floyd-Steinberg and ordered) and the blurred PSNR
// that judges it.
#include "pictures/dither.h"
#include "pictures/psnr.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace grayconv;

namespace {

const int kBits[] = {1, 2, 4};
const DitherMethod kMethods[] = {DitherMethod::FloydSteinberg, DitherMethod::Ordered};

std::string What(int bits, DitherMethod method) {
    return std::to_string(bits) + " bits, " + (method == DitherMethod::Ordered ? "ordered" : "Floyd-Steinberg");
}

TEST(GrayconvDither, LevelsAndTheBytesThatTruncateToTheirCodes) {
    for (int bits : kBits)
        for (uint32_t code = 0; code < (1u << bits); ++code) {
            EXPECT_EQ(LevelOf(code, bits), code * 255 / ((1u << bits) - 1)) << bits << " bits, code " << code;
            EXPECT_EQ(uint32_t(CodeAsByte(code, bits) >> (8 - bits)), code) << bits << " bits, code " << code;
        }
    EXPECT_EQ(LevelOf(1, 2), 85);
    EXPECT_EQ(LevelOf(15, 4), 255);
}

// A value that is a level already needs no dithering: every pixel keeps its code, with no noise.
TEST(GrayconvDither, ExactLevelsStayAsTheyAre) {
    for (int bits : kBits)
        for (DitherMethod method : kMethods) {
            SCOPED_TRACE(What(bits, method));
            const uint32_t w = 19, h = 13, top = (1u << bits) - 1;
            std::vector<uint8_t> values, expected;
            for (uint32_t i = 0; i < w * h; ++i) {
                const uint32_t code = (i * 7 + i / w) % (top + 1);
                values.push_back(LevelOf(code, bits));
                expected.push_back(uint8_t(code));
            }
            EXPECT_EQ(DitherPlane(values, w, h, bits, method), expected);
        }
}

// Every flat gray comes back as a mix of the two nearest levels whose mean is that gray.
TEST(GrayconvDither, FlatGrayKeepsItsMeanFromTheTwoNearestLevels) {
    for (int bits : kBits)
        for (DitherMethod method : kMethods) {
            SCOPED_TRACE(What(bits, method));
            const uint32_t size = 32;
            const double step = 255.0 / ((1u << bits) - 1);
            for (int v = 0; v < 256; ++v) {
                const auto codes = DitherPlane(std::vector<uint8_t>(size * size, uint8_t(v)), size, size, bits, method);
                double sum = 0;
                int lowest = 255, highest = 0;
                for (uint8_t code : codes) {
                    sum += LevelOf(code, bits);
                    lowest = std::min<int>(lowest, LevelOf(code, bits));
                    highest = std::max<int>(highest, LevelOf(code, bits));
                }
                // Ordered: each 8 x 8 tile is off by less than half of one of its 64 cells.
                // Floyd-Steinberg: only what leaves the last row and the sides is lost.
                const double tolerance = method == DitherMethod::Ordered ? step / 128 : step / 32;
                EXPECT_NEAR(sum / double(codes.size()), v, tolerance) << "gray " << v;
                EXPECT_LE(v - lowest, step) << "gray " << v;
                EXPECT_LE(highest - v, step) << "gray " << v;
            }
        }
}

TEST(GrayconvDither, OrderedRepeatsEveryEightPixels) {
    std::mt19937 random(7);
    std::vector<uint8_t> tile(64);
    for (uint8_t &v : tile) v = uint8_t(random());
    const uint32_t w = 24, h = 16;
    std::vector<uint8_t> plane(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) plane[y * w + x] = tile[(y % 8) * 8 + x % 8];
    for (int bits : kBits) {
        const auto codes = DitherPlane(plane, w, h, bits, DitherMethod::Ordered);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(codes[y * w + x], codes[(y % 8) * w + x % 8]) << bits << " bits, " << x << ", " << y;
    }
}

// Small pictures worked by hand, 1 bit: which way each row runs, and where the error goes.
TEST(GrayconvDither, FloydSteinbergIsSerpentine) {
    struct Case {
        const char *what;
        uint32_t w, h;
        std::vector<uint8_t> values, codes;
    } cases[] = {
        // 100 misses by 100; 7/16 of it ahead lifts the next 100 over half way.
        {"the first row runs left to right", 3, 1, {100, 100, 0}, {0, 1, 0}},
        {"the second row runs right to left", 3, 2, {0, 0, 0, 0, 100, 100}, {0, 0, 0, 0, 1, 0}},
        {"the third runs left to right again", 3, 3, {0, 0, 0, 0, 0, 0, 100, 100, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"5/16 go straight down", 1, 2, {100, 100}, {0, 1}},
        {"what lies beyond white is not carried on", 3, 1, {120, 255, 120}, {0, 1, 0}},
        // The second pixel owes 39/16: 17 ahead, 7 and 12 below, and the 3 that the divisions leave
        // ahead below (39 / 16 would be 2), which with 5 from above lift 127 to exactly half way.
        {"the share ahead below takes what the divisions leave", 3, 2, {1, 2, 0, 0, 0, 127}, {0, 0, 0, 0, 0, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DitherPlane(c.values, c.w, c.h, 1, DitherMethod::FloydSteinberg), c.codes) << c.what;
    EXPECT_THROW(DitherPlane({1, 2, 3}, 2, 2, 1, DitherMethod::FloydSteinberg), Failure);
}

Surface Gray(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)> &value) {
    Surface s{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 255)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *p = &s.bytes[(size_t(y) * w + x) * 4];
            p[0] = p[1] = p[2] = value(x, y);
        }
    return s;
}

TEST(GrayconvDither, BlurredPsnrSeesThroughFineDotsButNotThroughAnOffset) {
    const Surface flat = Gray(32, 32, [](uint32_t, uint32_t) { return uint8_t(128); });
    const Surface offset = Gray(32, 32, [](uint32_t, uint32_t) { return uint8_t(138); });
    const Surface checker = Gray(32, 32, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2 ? 118 : 138); });
    // A difference of 10 everywhere: 20 log10(255 / 10) dB, blurred or not.
    EXPECT_NEAR(*ChannelPsnr(flat, offset, 1), 28.131, 0.001);
    EXPECT_NEAR(*BlurredChannelPsnr(flat, offset, 1), 28.131, 0.001);
    // The same error as fine dots nearly vanishes in the blur (only the repeated edges keep some).
    EXPECT_NEAR(*ChannelPsnr(flat, checker, 1), 28.131, 0.001);
    EXPECT_GT(*BlurredChannelPsnr(flat, checker, 1), 40.0);
    EXPECT_FALSE(BlurredChannelPsnr(flat, flat, 1).has_value());
}

} // namespace
