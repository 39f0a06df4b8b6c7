// The resampler's AVX2 row kernels against the scalar reference, bit for bit:
// each kernel over odd and even widths, edges, filters and options, and whole
// chains built with each path forced.
#include "pictures/mips.h"
#include "pictures/resample_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace grayconv;

namespace {

// Bytes are compared because == on floats takes -0.0 and 0.0 as equal and never finds a NaN equal
// to itself. Empty vectors are settled first: their data() may be null, which memcmp must not be
// given even for a length of 0.
bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Not every combination, but each filter once, each edge mode at least once, and all four pairings
// of the last two switches, linear light and separate alpha.
const FilterOptions kOptionSets[] = {{Filter::Lanczos, Edge::Clamp, false, false},
                                     {Filter::Kaiser, Edge::Mirror, true, false},
                                     {Filter::Box, Edge::Wrap, false, true},
                                     {Filter::Triangle, Edge::Clamp, true, true}};

class RowKernelsTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running. The members below are initialised before
    // SetUp, so KernelsFor(RowPath::Avx2) is called even on a CPU without AVX2; only running its
    // kernels has to wait for this check.
    void SetUp() override {
        if (!RowPathAvailable(RowPath::Avx2)) GTEST_SKIP() << "this CPU has no AVX2";
    }
    // The forced path outlives the test that set it, so it is put back here, which also happens
    // after a failed or skipped test.
    void TearDown() override { UseBestRowPath(); }
    const RowKernels &scalar = KernelsFor(RowPath::Scalar);
    const RowKernels &avx2 = KernelsFor(RowPath::Avx2);
    // The seed is fixed and each test gets a fresh fixture, so the inputs are the same in every
    // run, whatever the order of the tests.
    std::mt19937 rng{7};
};

TEST_F(RowKernelsTest, ConversionsMatchTheReference) {
    // Every byte in every channel, an odd count (a pixel left over), and
    // floats beyond [0, 1] and below the weight floor, as negative lobes give.
    std::vector<uint8_t> bytes(4 * 257);
    // Colours count up with the pixel and alpha goes in steps of 7; as 7 is odd, alpha also
    // reaches all 256 values. Pixel 37 has colours of 37 and an alpha of 259 - 256 = 3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 4 == 3 ? (i / 4) * 7 : i / 4);
    std::vector<float> floats(4 * 1001);
    std::uniform_real_distribution<float> spread(-0.2f, 1.2f);
    for (float &f : floats) f = spread(rng);
    // Index 3 is the first pixel's alpha and 16 floats are four pixels, so every fourth pixel has
    // an alpha of exactly 0. The others keep their random alpha, which can be negative.
    for (size_t i = 3; i < floats.size(); i += 16) floats[i] = 0; // weights at and below the floor
    for (const FilterOptions &options : kOptionSets)
        for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(257)}) {
            // The sizes are counted in pixels, the buffers in floats, four to a pixel. 0 must
            // touch nothing, 1 is a left-over pixel alone, 2 is one pair, and 257 is 128 pairs and
            // one over.
            std::vector<float> a(4 * n), b(4 * n);
            scalar.toFloats(bytes.data(), a.data(), n, options);
            avx2.toFloats(bytes.data(), b.data(), n, options);
            EXPECT_TRUE(SameBits(a, b)) << "to floats, " << n << " pixels, " << FilterName(options.filter);
        }
    for (const FilterOptions &options : kOptionSets)
        for (size_t n : {size_t(1), size_t(2), size_t(1001)}) {
            std::vector<uint8_t> a(4 * n), b(4 * n);
            scalar.toBytes(floats.data(), a.data(), n, options);
            avx2.toBytes(floats.data(), b.data(), n, options);
            EXPECT_EQ(a, b) << "to bytes, " << n << " pixels, " << FilterName(options.filter);
        }
}

TEST_F(RowKernelsTest, FiltersMatchTheReference) {
    // Shrinking, halving (short and long), enlarging and staying, at widths with a pair, a
    // group of four pairs and a pixel left over; every edge mode.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 1}, {17, 8}, {33, 17}, {100, 50}, {99, 37}, {9, 23}, {64, 64}, {1000, 500}};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const auto &[from, to] : sizes)
        for (Filter filter : {Filter::Box, Filter::Triangle, Filter::Lanczos, Filter::Kaiser})
            for (Edge edge : {Edge::Clamp, Edge::Wrap, Edge::Mirror}) {
                // One table serves both directions below: across a row, where each output pixel
                // has `taps` weights of its own, and down a column, where the first `taps` weights
                // are used.
                const AxisWeights across = WeightsFor(from, to, filter, edge);
                std::vector<float> src(size_t(from) * 4);
                for (float &f : src) f = unit(rng);
                std::vector<float> a(size_t(to) * 4), b(a.size());
                scalar.filterRow(src.data(), a.data(), across);
                avx2.filterRow(src.data(), b.data(), across);
                EXPECT_TRUE(SameBits(a, b)) << "across " << from << " -> " << to << ", " << FilterName(filter);
                // The same weights down: as many rows as taps, of `to` pixels.
                std::vector<std::vector<float>> rows(across.taps, std::vector<float>(size_t(to) * 4));
                // The kernel takes a pointer to each row, so rows need not lie next to each other
                // in memory. `rows` is not resized after this, which keeps the pointers valid.
                std::vector<const float *> pointers;
                for (auto &row : rows) {
                    for (float &f : row) f = unit(rng);
                    pointers.push_back(row.data());
                }
                // One weight goes to each row, so these are the weights of output 0. The last
                // argument counts floats, not pixels: 8 output pixels make 32. The results of the
                // row filter in `a` and `b` are overwritten, having been compared already.
                scalar.combineRows(pointers.data(), pointers.size(), across.weight.data(), a.data(), a.size());
                avx2.combineRows(pointers.data(), pointers.size(), across.weight.data(), b.data(), b.size());
                EXPECT_TRUE(SameBits(a, b)) << "down " << from << " -> " << to << ", " << FilterName(filter);
            }
}

TEST_F(RowKernelsTest, ChainsMatchWithEitherPathForced) {
    struct Case {
        int32_t type;
        uint32_t width, height;
        int32_t depth;
    };
    // Odd sizes leave a pixel over at several levels; a width of 1 can shrink only in height; the
    // cube has six faces, and the volume five slices, an odd depth.
    for (const Case &c : {Case{kTexture2D, 301, 77, 1}, Case{kTexture2D, 1, 40, 1}, Case{kTextureCube, 19, 19, 6},
                          Case{kTextureVolume, 21, 12, 5}})
        for (const FilterOptions &options : kOptionSets) {
            Image picture = MakeBgra8(c.width, c.height, WithAlpha);
            picture.textureType = c.type;
            picture.depth = c.depth;
            picture.levels[0].resize(size_t(c.depth), picture.levels[0][0]);
            // The resize above copied one surface to every face or slice; filling each anew makes
            // them differ, so a mix-up between them shows.
            for (Surface &face : picture.levels[0])
                for (uint8_t &b : face.bytes) b = uint8_t(rng() % 5 == 0 ? 0 : rng());
            // BuildMipChain adds the levels to the image it is given, so each path starts from its
            // own copy of the same level 0.
            Image a = picture, b = picture;
            UseRowPath(RowPath::Scalar);
            BuildMipChain(a, 0, options);
            UseRowPath(RowPath::Avx2);
            BuildMipChain(b, 0, options);
            // The loops below index `b` by the sizes of `a`, so a difference in the number of
            // levels has to end the test here.
            ASSERT_EQ(a.levels.size(), b.levels.size());
            for (size_t level = 0; level < a.levels.size(); ++level)
                for (size_t face = 0; face < a.levels[level].size(); ++face)
                    EXPECT_EQ(a.levels[level][face].bytes, b.levels[level][face].bytes)
                        << c.width << "x" << c.height << " type " << c.type << ", level " << level << ", "
                        << FilterName(options.filter);
            const Surface &level0 = picture.levels[0][0];
            UseRowPath(RowPath::Scalar);
            // One call enlarges across and shrinks down: 301 x 77 becomes 904 x 39, and 1 x 40
            // becomes 4 x 21.
            const Surface ra = ResizeBgra8(level0, c.width * 3 + 1, c.height / 2 + 1, options);
            UseRowPath(RowPath::Avx2);
            const Surface rb = ResizeBgra8(level0, c.width * 3 + 1, c.height / 2 + 1, options);
            EXPECT_EQ(ra.bytes, rb.bytes) << "resized " << c.width << "x" << c.height;
        }
}

} // namespace
