// The resampler's weights (every source pixel counted, edges mapped), the
// colour parser of --background and the coverage search, without the plug-in.
#include "pictures/coverage.h"
#include "pictures/flatten.h"
#include "pictures/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace grayconv;

namespace {

TEST(GrayconvResample, WeightsSumToOneAndCountEverySourcePixel) {
    struct Case {
        uint32_t from, to;
        Edge edge;
    } cases[] = {{5, 2, Edge::Clamp}, {7, 3, Edge::Wrap}, {8, 4, Edge::Mirror}, {1, 1, Edge::Clamp},
                 {3, 1, Edge::Wrap},  {2, 5, Edge::Clamp}, {9, 4, Edge::Mirror}};
    for (const Case &c : cases)
        for (Filter filter : {Filter::Box, Filter::Triangle, Filter::Lanczos, Filter::Kaiser}) {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + FilterName(filter));
            const AxisWeights w = WeightsFor(c.from, c.to, filter, c.edge);
            std::vector<double> perSource(c.from, 0.0);
            for (uint32_t i = 0; i < c.to; ++i) {
                double sum = 0;
                for (size_t k = 0; k < w.taps; ++k) {
                    ASSERT_LT(w.index[i * w.taps + k], c.from);
                    sum += w.weight[i * w.taps + k];
                    perSource[w.index[i * w.taps + k]] += w.weight[i * w.taps + k];
                }
                EXPECT_NEAR(sum, 1.0, 1e-5) << "output " << i;
            }
            // A box shrinking gives each source pixel the same share.
            if (filter == Filter::Box && c.from > c.to) {
                for (uint32_t j = 0; j < c.from; ++j) EXPECT_NEAR(perSource[j], double(c.to) / c.from, 1e-5) << "source " << j;
            }
            for (uint32_t j = 0; j < c.from; ++j) EXPECT_GT(perSource[j], 0.0) << "source " << j << " counts";
        }
}

TEST(GrayconvResample, EdgesMapBeyondTheEnds) {
    // A triangle halving 4 -> 2 reads one pixel past each end: pixel 3 or 0 (wrap), pixel 0 or 3 (mirror, clamp).
    struct Case {
        Edge edge;
        uint32_t leftOfFirst;
    } cases[] = {{Edge::Clamp, 0}, {Edge::Wrap, 3}, {Edge::Mirror, 0}};
    for (const Case &c : cases) {
        const AxisWeights w = WeightsFor(4, 2, Filter::Triangle, c.edge);
        const std::vector<uint32_t> first(w.index.begin(), w.index.begin() + ptrdiff_t(w.taps));
        EXPECT_NE(std::find(first.begin(), first.end(), c.leftOfFirst), first.end());
        if (c.edge == Edge::Wrap) EXPECT_NE(std::find(first.begin(), first.end(), 3u), first.end());
        else EXPECT_EQ(std::find(first.begin(), first.end(), 3u), first.end());
    }
    // Mirror repeats the end pixel: 2 1 0 | 0 1 2 3 | 3 2 1.
    const AxisWeights m = WeightsFor(4, 1, Filter::Lanczos, Edge::Mirror);
    double outside = 0;
    for (size_t k = 0; k < m.taps; ++k) outside += m.weight[k];
    EXPECT_NEAR(outside, 1.0, 1e-5);
}

TEST(GrayconvResample, LinearLightRoundTripsEveryByte) {
    Surface all{256, 1, {}};
    for (int v = 0; v < 256; ++v) all.bytes.insert(all.bytes.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v), uint8_t(v)});
    for (bool linear : {false, true})
        for (bool separate : {false, true}) {
            const FilterOptions options{Filter::Kaiser, Edge::Clamp, linear, separate};
            Surface back = ToSurface(ToPlane(all, options), options);
            EXPECT_EQ(back.bytes, all.bytes) << linear << separate;
        }
}

TEST(GrayconvFlatten, ColoursParseAndComposite) {
    struct Case {
        const char *text;
        std::optional<uint32_t> rgb;
    } cases[] = {{"3366cc", 0x3366CC}, {"#FFFFFF", 0xFFFFFF}, {"#000000", 0}, {"12345", std::nullopt},
                 {"#1234567", std::nullopt}, {"12345g", std::nullopt}, {"", std::nullopt}, {"#", std::nullopt}};
    for (const Case &c : cases) EXPECT_EQ(ParseColour(c.text), c.rgb) << c.text;
    Image image;
    image.dataType = WithAlpha;
    image.levels = {{Surface{3, 1, {200, 100, 0, 255, 200, 100, 0, 0, 200, 100, 0, 128}}}};
    Flatten(image, 0x3366CC); // blue CC, green 66, red 33
    EXPECT_EQ(image.levels[0][0].bytes,
              (std::vector<uint8_t>{200, 100, 0, 255, 0xCC, 0x66, 0x33, 255, 202, 101, 25, 255}));
    EXPECT_EQ(image.dataType, Opaque);
}

TEST(GrayconvCoverage, ScaledAlphaKeepsLevelZerosShare) {
    // Level 0: 30 of 100 pixels opaque; level 1: a quarter of its pixels at 128, the rest at 64.
    Image image;
    image.levels.push_back({Surface{10, 10, std::vector<uint8_t>(400, 0)}});
    for (size_t k = 0; k < 30; ++k) image.levels[0][0].bytes[4 * k * 3 + 3] = 255;
    image.levels.push_back({Surface{8, 8, {}}});
    for (size_t k = 0; k < 64; ++k) image.levels[1][0].bytes.insert(image.levels[1][0].bytes.end(), {0, 0, 0, uint8_t(k % 4 ? 64 : 128)});
    EXPECT_DOUBLE_EQ(AlphaCoverage(image.levels[0][0], 0.5), 0.30);
    EXPECT_DOUBLE_EQ(AlphaCoverage(image.levels[1][0], 0.5), 0.25);
    KeepCoverage(image, 0.5);
    // 19 of 64 is the share nearest 30 %: the scale brings the 64s up to the
    // threshold, and the ties at it are settled pixel by pixel.
    EXPECT_EQ(AlphaCoverage(image.levels[1][0], 0.5), 19.0 / 64);
}

} // namespace
