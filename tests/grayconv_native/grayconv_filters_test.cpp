// The filters' weights as impulse responses: known values of the kernels,
// shrinking by the source area each output pixel covers, mirror symmetry, and
// the row kernels of every path applying exactly those weights.
#include "pictures/resample.h"
#include "pictures/resample_rows.h"

#include <gtest/gtest.h>

#include <string>

using namespace grayconv;

namespace {

constexpr Filter kFilters[] = {Filter::Box, Filter::Triangle, Filter::Lanczos, Filter::Kaiser};

// weights[i][j]: the weight of source pixel j in output pixel i.
std::vector<std::vector<double>> Dense(const AxisWeights &w, uint32_t from) {
    const size_t to = w.index.size() / w.taps;
    std::vector<std::vector<double>> dense(to, std::vector<double>(from, 0.0));
    for (size_t i = 0; i < to; ++i)
        for (size_t k = 0; k < w.taps; ++k) dense[i][w.index[i * w.taps + k]] += w.weight[i * w.taps + k];
    return dense;
}

std::vector<RowPath> AvailablePaths() {
    std::vector<RowPath> paths;
    for (RowPath path : {RowPath::Scalar, RowPath::Avx2})
        if (RowPathAvailable(path)) paths.push_back(path);
    return paths;
}

const char *PathName(RowPath path) {
    return path == RowPath::Scalar ? "scalar" : "avx2";
}

TEST(GrayconvFilterWeights, KnownValues) {
    struct Case {
        const char *what;
        uint32_t from, to, output;
        Filter filter;
        Edge edge;
        std::vector<double> weights; // of source pixels 0..from-1
    };
    const double l = 1.0 / 72;
    const Case cases[] = {
        // A box over 4 pixels, and one over 2.5 that splits the middle pixel of 5.
        {"box 8 -> 2", 8, 2, 1, Filter::Box, Edge::Clamp, {0, 0, 0, 0, 0.25, 0.25, 0.25, 0.25}},
        {"box 5 -> 2, left", 5, 2, 0, Filter::Box, Edge::Clamp, {0.4, 0.4, 0.2, 0, 0}},
        {"box 5 -> 2, right", 5, 2, 1, Filter::Box, Edge::Clamp, {0, 0, 0.2, 0.4, 0.4}},
        // A triangle three times as wide, its mean over each source pixel: the
        // pixel under the peak 11/12, not 1; the pixel 2.5 to 3.5 from the centre 1/24, not 0.
        {"triangle 9 -> 3", 9, 3, 1, Filter::Triangle, Edge::Clamp, {0, l, 8 * l, 16 * l, 22 * l, 16 * l, 8 * l, l, 0}},
        // At the edge the clamped pixels' shares fall on pixel 0.
        {"triangle 9 -> 3, clamped", 9, 3, 0, Filter::Triangle, Edge::Clamp,
         {25 * l, 22 * l, 16 * l, 8 * l, l, 0, 0, 0, 0}},
        // Enlarging: the kernel at each centre's distance, normalised (Lanczos 3 at 0.25, 0.75, ... 2.75).
        {"lanczos 8 -> 16", 8, 16, 8, Filter::Lanczos, Edge::Wrap,
         {0, 0.007378, -0.067997, 0.271011, 0.892771, -0.133275, 0.030112, 0}},
        {"triangle 2 -> 4", 2, 4, 0, Filter::Triangle, Edge::Wrap, {0.75, 0.25}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto dense = Dense(WeightsFor(c.from, c.to, c.filter, c.edge), c.from);
        for (uint32_t j = 0; j < c.from; ++j) EXPECT_NEAR(dense[c.output][j], c.weights[j], 1e-6) << "source " << j;
    }
}

// Enlarging by 3, every third output pixel sits on a source pixel's centre,
// where the interpolating kernels are 1 and 0 at every other source pixel.
TEST(GrayconvFilterWeights, InterpolatingKernelsKeepTheSourceAtItsCentres) {
    for (Filter filter : {Filter::Triangle, Filter::Lanczos, Filter::Kaiser}) {
        const auto dense = Dense(WeightsFor(5, 15, filter, Edge::Clamp), 5);
        for (uint32_t j = 0; j < 5; ++j)
            for (uint32_t k = 0; k < 5; ++k)
                EXPECT_NEAR(dense[3 * j + 1][k], j == k ? 1.0 : 0.0, 1e-6) << FilterName(filter) << " " << j << " " << k;
    }
}

// Output i mirrors output to-1-i: the same weights on the mirrored source
// pixels. (Enlarged from an odd size, no output centre falls on a pixel edge,
// where the box takes the pixel on one side.)
TEST(GrayconvFilterWeights, SymmetricAboutTheMiddle) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{9, 4}, {5, 2}, {7, 3}, {16, 5}, {3, 8}, {5, 12}};
    for (const auto &[from, to] : sizes)
        for (Filter filter : kFilters)
            for (Edge edge : {Edge::Clamp, Edge::Wrap, Edge::Mirror}) {
                SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + ", " + FilterName(filter) +
                             ", edge " + std::to_string(int(edge)));
                const auto dense = Dense(WeightsFor(from, to, filter, edge), from);
                for (uint32_t i = 0; i < to; ++i)
                    for (uint32_t j = 0; j < from; ++j)
                        ASSERT_NEAR(dense[i][j], dense[to - 1 - i][from - 1 - j], 1e-6) << "output " << i << ", source " << j;
            }
}

// One lit pixel through Resample on every row path: each output pixel is the
// product of the two axes' weights of that pixel.
TEST(GrayconvFilterWeights, ImpulseResponsesOfEveryRowPath) {
    struct Size {
        uint32_t w, h, toW, toH;
    };
    const Size sizes[] = {{9, 7, 4, 3}, {5, 3, 11, 6}};
    for (RowPath path : AvailablePaths()) {
        UseRowPath(path);
        for (const Size &s : sizes)
            for (Filter filter : kFilters) {
                SCOPED_TRACE(std::string(PathName(path)) + ", " + FilterName(filter) + ", " + std::to_string(s.w) +
                             " x " + std::to_string(s.h));
                const FilterOptions options{filter, Edge::Mirror, false, false};
                const auto across = Dense(WeightsFor(s.w, s.toW, filter, options.edge), s.w);
                const auto down = Dense(WeightsFor(s.h, s.toH, filter, options.edge), s.h);
                for (uint32_t sy = 0; sy < s.h; ++sy)
                    for (uint32_t sx = 0; sx < s.w; ++sx) {
                        Plane impulse{s.w, s.h, decltype(Plane::values)(size_t(s.w) * s.h * 4, 0.0f)};
                        for (int c = 0; c < 4; ++c) impulse.values[(size_t(sy) * s.w + sx) * 4 + c] = float(c + 1);
                        const Plane out = Resample(impulse, s.toW, s.toH, options);
                        for (uint32_t y = 0; y < s.toH; ++y)
                            for (uint32_t x = 0; x < s.toW; ++x)
                                for (int c = 0; c < 4; ++c)
                                    ASSERT_NEAR(out.values[(size_t(y) * s.toW + x) * 4 + c],
                                                (c + 1) * across[x][sx] * down[y][sy], 1e-6)
                                        << "impulse at " << sx << ", " << sy << "; output " << x << ", " << y;
                    }
            }
    }
    UseBestRowPath();
}

} // namespace
