// The row kernels against the worked examples and against the naive codec.
#include "../shared/codec_identity.h"
#include "../shared/codec_reference.h"
#include "codec/catalogue.h"
#include "codec/kernels.h"
#include "codec/luminance.h"
#include "settings/compress_params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace grayscale;
using namespace grayscale::codec;

namespace {

// Checks that rows of packed gray and alpha formats decode to BGRA and encode from it exactly,
// first against hand-worked bytes, then against a naive reference codec over many widths, weights
// and SIMD paths. Tests pick a format by name here, an unknown name throwing, and run one row
// through Decode or Encode, which fetch the kernel for a path and check guard bytes behind the
// output. Encoding needs a Luminance made from the weights: Encode builds its own, while
// EncodeShared asks for a shared one. The shared slots outlive a test, so earlier tests can use
// them up for later ones.
const FormatInfo &Format(const std::string &name) {
    for (const FormatInfo &f : kCatalogue)
        if (name == f.name) return f;
    throw std::invalid_argument(name);
}

// Decodes one row; guard bytes after the row catch writes beyond width pixels.
std::vector<uint8_t> Decode(const FormatInfo &f, const std::vector<uint8_t> &packed,
                            uint32_t width, SimdPath path = SimdPath::Scalar) {
    // G8 decodes to 4 bytes a pixel, G16 to 8, since its channels are 16-bit words. Three G8
    // pixels thus take 12 bytes, and bytes 12 to 27 are the guard.
    size_t bytes = size_t(width) * size_t(f.DecodedBytesPerPixel());
    std::vector<uint8_t> out(bytes + 16, 0xFD);
    UnpackerFor(f, path)(packed.data(), out.data(), width);
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so compiles only
    // in void functions.
    for (size_t k = bytes; k < out.size(); ++k) EXPECT_EQ(out[k], 0xFD) << f.name << " wrote past the row";
    out.resize(bytes);
    return out;
}

// Packs one row. The width is taken from the pixel data at 4 bytes each, so bgra must hold whole
// pixels. The row itself also starts as 0xFD, so a byte the kernel leaves unwritten shows as a
// mismatch unless 0xFD is expected there.
std::vector<uint8_t> Encode(const FormatInfo &f, const std::vector<uint8_t> &bgra,
                            const CompressParams &params, SimdPath path = SimdPath::Scalar) {
    uint32_t width = uint32_t(bgra.size() / 4);
    // The row size comes from the reference codec, not from the kernel under test. Nine G1 pixels
    // need 9 bits and so take 2 bytes.
    size_t stride = codec_test::RefStride(f, width);
    std::vector<uint8_t> out(stride + 16, 0xFD);
    Luminance luminance(params);
    PackerFor(f, path)(bgra.data(), out.data(), width, luminance);
    for (size_t k = stride; k < out.size(); ++k) EXPECT_EQ(out[k], 0xFD) << f.name << " wrote past the row";
    out.resize(stride);
    return out;
}

// With the whole weight on red, gray equals the red byte, so packed values can be worked out by
// hand: red 200 is 0xC8 and gives the 4-bit code 0xC.
constexpr CompressParams kRedOnly = {20, 0, 1.0f, 0.0f, 0.0f};

} // namespace

TEST(CodecKernels, DecodeExamples) {
    struct Case {
        const char *format;
        std::vector<uint8_t> packed;
        std::vector<std::pair<int, int>> grayAlpha; // per pixel: blue=green=red, alpha
    };
    // Pixels fill a byte from its top bits down, gray before alpha, and a code is spread over 0 to
    // 255: times 85 for two bits, times 17 for four. AG2 0xB4 is 10 11 01 00, so the first pixel
    // has gray 2 * 85 = 170 and alpha 3 * 85 = 255, the second gray 85 and alpha 0. Alpha-only
    // formats repeat the alpha in the colour channels.
    const Case cases[] = {
        {"G1", {0xA0}, {{255, 255}, {0, 255}, {255, 255}}},
        {"G1", {0x40}, {{0, 255}, {255, 255}, {0, 255}}},
        {"G1", {0xFF, 0x80}, {{255, 255}, {255, 255}, {255, 255}, {255, 255}, {255, 255}, {255, 255}, {255, 255}, {255, 255}, {255, 255}}},
        {"G2", {0xE4}, {{255, 255}, {170, 255}, {85, 255}, {0, 255}}},
        {"G2", {0x00, 0xC0}, {{0, 255}, {0, 255}, {0, 255}, {0, 255}, {255, 255}}},
        {"G4", {0x1F}, {{17, 255}, {255, 255}}},
        {"G8", {0x00, 0x7F, 0xFF}, {{0, 255}, {127, 255}, {255, 255}}},
        {"AG1", {0x9C}, {{255, 0}, {0, 255}, {255, 255}, {0, 0}}},
        {"AG2", {0xB4}, {{170, 255}, {85, 0}}},
        {"AG2", {0xB4, 0x9F}, {{170, 255}, {85, 0}, {170, 85}}}, // low nibble of byte 2 unread
        {"AG4", {0x3C}, {{51, 204}}},
        {"AG8", {0x80, 0x40}, {{128, 64}}},
        {"AG8", {1, 2, 3, 4, 5, 6}, {{1, 2}, {3, 4}, {5, 6}}},
        {"A1", {0x5F}, {{0, 0}, {255, 255}, {0, 0}}},
        {"A2", {0x1B}, {{0, 0}, {85, 85}, {170, 170}, {255, 255}}},
        {"A4", {0x5F}, {{85, 85}, {255, 255}}},
        {"A8", {0x10, 0xEF}, {{0x10, 0x10}, {0xEF, 0xEF}}},
    };
    for (const Case &c : cases) {
        const FormatInfo &f = Format(c.format);
        std::vector<uint8_t> want;
        for (auto [gray, alpha] : c.grayAlpha)
            want.insert(want.end(), {uint8_t(gray), uint8_t(gray), uint8_t(gray), uint8_t(alpha)});
        // The width is the number of expected pixels, so spare bits of the last byte stay out of
        // the result: G1 0xA0 gives three pixels here and its five low bits are ignored.
        EXPECT_EQ(Decode(f, c.packed, uint32_t(c.grayAlpha.size())), want) << c.format;
    }
}

// G16 keeps its full 16 bits. The packed bytes 2C 01 are the word 0x012C, repeated low byte first
// in blue, green and red, with alpha filled to 0xFFFF.
TEST(CodecKernels, DecodeG16IntoLittleEndianWords) {
    std::vector<uint8_t> want = {0x2C, 1, 0x2C, 1, 0x2C, 1, 0xFF, 0xFF,
                                 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xFF, 0xFF};
    EXPECT_EQ(Decode(Format("G16"), {0x2C, 0x01, 0xCD, 0xAB}, 2), want);
}

TEST(CodecKernels, EncodeExamplesWithRedWeightOnly) {
    struct Case {
        const char *format;
        std::vector<std::array<uint8_t, 4>> bgra;
        std::vector<uint8_t> packed;
    };
    auto red = [](uint8_t r, uint8_t a = 255) { return std::array<uint8_t, 4>{0, 0, r, a}; };
    // Encoding keeps the top bits of a value and does not round up. For G2 the reds 0, 100, 200
    // and 255 shift right by 6 to 0, 1, 3, 3, or 00 01 11 11 = 0x1F; the fifth, 64, opens a new
    // byte as 01 with the unused bits zero, giving 0x40. One-bit fields therefore switch between
    // 127 and 128, which the AG1 row tests from both sides.
    const Case cases[] = {
        {"G2", {red(0), red(100), red(200), red(255), red(64)}, {0x1F, 0x40}},
        {"AG4", {red(200, 100)}, {0xC6}},
        {"AG2", {red(200, 255), red(0, 64)}, {0xF1}},
        {"AG1", {red(200, 0), red(0, 200), red(128, 128), red(127, 127)}, {0x9C}},
        {"AG8", {{10, 20, 30, 40}, {77, 77, 77, 5}}, {30, 40, 77, 5}},
        {"A2", {red(0, 255), red(0, 128), red(0, 64), red(0, 0)}, {0xE4}},
        {"A4", {red(0, 0xAB), red(0, 0xCD)}, {0xAC}},
        {"A1", {red(0, 200), red(0, 100)}, {0x80}},
        {"A8", {red(9, 0x42)}, {0x42}},
        {"G1", {red(255), red(0), red(255), red(0), red(255), red(0), red(255), red(0), red(128), red(200)},
         {0xAA, 0xC0}},
        {"G1", {red(200), red(0), red(0), red(0), red(0), red(0), red(0), red(0), red(255)}, {0x80, 0x80}},
        {"G4", {red(0xFF), red(0x10), red(0x0F)}, {0xF1, 0x00}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bgra;
        for (const auto &px : c.bgra) bgra.insert(bgra.end(), px.begin(), px.end());
        EXPECT_EQ(Encode(Format(c.format), bgra, kRedOnly), c.packed) << c.format;
    }
}

TEST(CodecKernels, GrayValues) {
    auto g8 = [](CompressParams p, uint8_t b, uint8_t g, uint8_t r) {
        return int(Encode(Format("G8"), {b, g, r, 255}, p)[0]);
    };
    const CompressParams d = DefaultCompressParams;
    // The weighted sum is cut, not rounded, to an integer. The default weights are about 0.3086
    // red, 0.6094 green and 0.0820 blue, so pure red gives 78.7 and is stored as 78.
    EXPECT_EQ(g8(d, 0, 0, 255), 78);
    EXPECT_EQ(g8(d, 0, 255, 0), 155);
    EXPECT_EQ(g8(d, 255, 0, 0), 20);
    EXPECT_EQ(g8(d, 50, 100, 200), 126);
    // Weights need not add up to one, as the result is divided by their sum: 255 / 3 = 85.
    EXPECT_EQ(g8({20, 0, 1, 1, 1}, 0, 0, 255), 85);
    EXPECT_EQ(g8({20, 0, 0, 0, 0}, 1, 2, 3), 0);     // zero sum: computed gray 0
    EXPECT_EQ(g8({20, 0, 0, 0, 0}, 9, 9, 9), 9);     // ... but equal channels are copied
    EXPECT_EQ(g8({20, 0, 1, -1, 0}, 1, 2, 3), 0);    // a sum that cancels to zero
    EXPECT_EQ(Encode(Format("AG8"), {1, 2, 3, 77}, {20, 0, 0, 0, 0}),
              (std::vector<uint8_t>{0, 77})); // alpha unaffected by zero weights
}

// The default weights sum to slightly less than one before rounding, so gray 128 computes to just
// under 128 and is cut to 127. An 8-bit gray field avoids this by copying a pixel with equal
// channels. Narrower fields use the computed value: G1 takes the top bit of 127, which is 0, and
// G2 gets 127 >> 6 = 1, stored as 0x40.
TEST(CodecKernels, EqualChannelsCopiedOnlyByEightBitGrayFields) {
    struct Case {
        uint8_t v;
        const char *format;
        uint8_t code; // the packed byte of one pixel, alpha 0
    };
    const Case cases[] = {
        {128, "G8", 128}, {128, "AG8", 128}, {128, "G1", 0x00}, {128, "G2", 0x40},
        {64, "G2", 0x00}, {16, "G4", 0x00}, {255, "G1", 0x80}, {255, "G2", 0xC0},
        {255, "G4", 0xF0}, {255, "G8", 255}, {1, "G8", 1}, {128, "AG4", 0x70},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Encode(Format(c.format), {c.v, c.v, c.v, 0}, DefaultCompressParams)[0], c.code)
            << c.format << " " << int(c.v);
}

TEST(CodecKernels, BadWeightsClampIntoRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        CompressParams params;
        uint8_t b, g, r;
        int want;
    };
    // Gray is the weighted sum divided by the sum of the weights, then forced into 0 to 255, with
    // NaN becoming 0. In the second row red 200 under weights 2 and -1 gives 400 / 1, capped at
    // 255. In the last two rows the weights sum to the smallest denormal, so green 1 still gives 1
    // while red 9 gives -9, raised to 0. Flushing denormals to zero would turn that 1 into 0.
    const Case cases[] = {
        {{20, 0, -1, 2, 0}, 0, 0, 200, 0},       // negative L
        {{20, 0, 2, -1, 0}, 0, 0, 200, 255},     // L = 400
        {{20, 0, 1, 0, 1e-30f}, 0, 0, 200, 200}, // tiny blue weight changes nothing
        {{20, 0, 1, 1, -1.9999999f}, 200, 0, 0, 0},
        {{20, 0, nan, 1, 1}, 10, 20, 30, 0},
        {{20, 0, inf, 0, 0}, 0, 0, 200, 0},      // inf/inf
        {{20, 0, inf, -inf, 0}, 0, 0, 200, 0},   // NaN sum
        {{20, 0, big, big, 0}, 0, 10, 200, 0},   // the sum rounds to infinity
        {{20, 0, 1e-45f, 0, 0}, 0, 0, 200, 200}, // denormal weight and sum
        {{20, 0, 1, 1e-45f, 0}, 0, 200, 0, 0},
        {{20, 0, 1e-45f, 1, 0}, 0, 0, 200, 0},
        {{20, 0, -1e-45f, 1e-45f, 1e-45f}, 0, 1, 0, 1},
        {{20, 0, -1e-45f, 1e-45f, 1e-45f}, 0, 0, 9, 0},
    };
    for (const Case &c : cases) {
        uint8_t y = Encode(Format("G8"), {c.b, c.g, c.r, 0}, c.params)[0];
        EXPECT_EQ(y, c.want) << c.params.fWeightingRed << " " << c.params.fWeightingGreen << " "
                             << c.params.fWeightingBlue;
        // The naive codec must meet the same hand-worked values, since the sweep below uses it as
        // the measure.
        EXPECT_EQ(y, codec_test::RefGray(c.b, c.g, c.r, c.params, true));
    }
}

TEST(CodecKernels, RoundingToFloatBeyondItsRange) {
    // This value lies just under the midpoint between the largest float and 2^128, so it rounds
    // down. The next one is the midpoint itself, a tie that goes to infinity.
    EXPECT_EQ(RoundToFloat(0x1.fffffefffffffp+127), std::numeric_limits<float>::max());
    EXPECT_EQ(RoundToFloat(0x1.ffffffp+127), std::numeric_limits<float>::infinity());
    EXPECT_EQ(RoundToFloat(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(RoundToFloat(std::nan(""))));
    // The value is 1 - 2^-26. Floats just below 1 are 2^-24 apart, so 1 is the nearest.
    EXPECT_EQ(RoundToFloat(0.99999998509883880615234375), 1.0f); // the default weights' sum
}

// Every format at widths 0..40 and a few beyond a 64-pixel chunk, against the naive codec: random packed rows
// (trailing bits set, so they must be ignored) and random pixels under
// ordinary and hostile weights.
TEST(CodecKernels, SweepAgainstNaiveCodec) {
    // The fixed seed makes a failure repeatable. One generator feeds the entire sweep, so adding a
    // format or a width changes the bytes drawn for those after it.
    std::mt19937 rng(12345);
    auto byte = [&] { return uint8_t(rng()); };
    const float inf = std::numeric_limits<float>::infinity();
    const CompressParams weights[] = {DefaultCompressParams, kRedOnly, {20, 0, 0.2126f, 0.7152f, 0.0722f},
                                      {20, 0, 1, 1, 1}, {20, 0, -0.5f, 2, 0.25f}, {20, 0, 0, 0, 0},
                                      {20, 0, inf, 1, 1}, {20, 0, 3e38f, 3e38f, 3e38f}};
    std::vector<SimdPath> paths;
    for (SimdPath path : kAllPaths)
        if (PathAvailable(path)) paths.push_back(path);
    for (const FormatInfo &f : kCatalogue) {
        // Widths run from 0 to 40 one by one, then 77 and 114; the next step, 151, is past the
        // limit.
        for (uint32_t width = 0; width <= 150; width += width < 40 ? 1 : 37) {
            std::vector<uint8_t> packed(codec_test::RefStride(f, width));
            for (auto &b : packed) b = byte();
            std::vector<uint8_t> want;
            for (uint32_t x = 0; x < width; ++x) {
                codec_test::RefPixel p = codec_test::RefDecodePixel(f, packed.data(), x);
                for (uint32_t v : {p.b, p.g, p.r, p.a}) {
                    want.push_back(uint8_t(v));
                    if (f.grayBits == 16) want.push_back(uint8_t(v >> 8));
                }
            }
            for (SimdPath path : paths)
                ASSERT_EQ(Decode(f, packed, width, path), want)
                    << f.name << " width " << width << " path " << PathName(path);

            if (!f.encodable) continue;
            std::vector<uint8_t> bgra(size_t(width) * 4);
            for (size_t k = 0; k < bgra.size(); ++k) bgra[k] = byte();
            // Random bytes give three equal channels in only about one pixel of 65536, so every
            // third pixel is made gray. Without this, the copying of equal channels would go
            // nearly untested.
            for (size_t x = 0; x < width; x += 3) bgra[4 * x + 1] = bgra[4 * x + 2] = bgra[4 * x];
            for (const CompressParams &p : weights)
                for (SimdPath path : paths)
                    ASSERT_EQ(Encode(f, bgra, p, path), codec_test::RefEncodeRow(f, bgra.data(), width, p))
                        << f.name << " width " << width << " red weight " << p.fWeightingRed
                        << " path " << PathName(path);
        }
    }
}

// The luminance a conversion shares, set up once per weight set (the first
// weight sets each get a slot of their own; later ones are set up per call).
std::vector<uint8_t> EncodeShared(const FormatInfo &f, const std::vector<uint8_t> &bgra,
                                  const CompressParams &params, SimdPath path) {
    // Stays empty when a shared slot serves the weights, and otherwise holds a set built for this
    // call. The packer's reference may point into it, so it has to live until the packing is done.
    std::optional<Luminance> own;
    std::vector<uint8_t> out(codec_test::RefStride(f, uint32_t(bgra.size() / 4)));
    PackerFor(f, path)(bgra.data(), out.data(), uint32_t(bgra.size() / 4),
                       SharedLuminance(params, own));
    return out;
}

// Each weight set right after one that differs from it in a single weight:
// the second must encode with its own weights, on every path, both when it
// is set up and when it is found again.
TEST(CodecKernels, EachWeightSetEncodesWithItsOwnWeights) {
    const CompressParams base = {20, 0, 0.3f, 0.6f, 0.1f};
    const CompressParams others[] = {{20, 0, 0.9f, 0.6f, 0.1f},
                                     {20, 0, 0.3f, 0.2f, 0.1f},
                                     {20, 0, 0.3f, 0.6f, 0.7f}};
    std::mt19937 rng(21);
    std::vector<uint8_t> bgra(4 * 200);
    for (auto &b : bgra) b = uint8_t(rng());
    const FormatInfo &g8 = Format("G8");
    // Both orders of each pair run, and the second round meets weights already seen. A lookup that
    // compared only some of the weights would hand back the other set and fail here.
    for (int round = 0; round < 2; ++round)
        for (SimdPath path : kAllPaths) {
            if (!PathAvailable(path)) continue;
            for (const CompressParams &other : others)
                for (const auto &[first, second] :
                     {std::pair{base, other}, std::pair{other, base}}) {
                    // The result is dropped; the call makes first the set used just before second.
                    EncodeShared(g8, bgra, first, path);
                    ASSERT_EQ(EncodeShared(g8, bgra, second, path),
                              codec_test::RefEncodeRow(g8, bgra.data(), 200, second))
                        << PathName(path) << " weights " << second.fWeightingRed << " "
                        << second.fWeightingGreen << " " << second.fWeightingBlue << " after "
                        << first.fWeightingRed << " " << first.fWeightingGreen << " "
                        << first.fWeightingBlue;
                }
        }
}

// A weight set is set up once: every later call with the same weights, from
// this thread or another, gets that same set and sets up none of its own.
TEST(CodecKernels, TheSameWeightsShareOneSet) {
    const CompressParams params = {20, 0, 0.123f, 0.456f, 0.789f};
    std::optional<Luminance> first, again, elsewhere;
    const Luminance *set = &SharedLuminance(params, first);
    // A filled optional means these weights got no shared slot, so there is no common address to
    // compare.
    if (first) GTEST_SKIP() << "every slot was taken by earlier tests in this process";
    EXPECT_EQ(&SharedLuminance(params, again), set);
    const Luminance *other = nullptr;
    // Joining at once makes the thread's write to other visible before it is read, and keeps the
    // captured locals alive while it runs.
    std::thread([&] { other = &SharedLuminance(params, elsewhere); }).join();
    EXPECT_EQ(other, set);
    EXPECT_FALSE(again || elsewhere);
}

// Far more weight sets than are kept, from 8 threads at once, each thread
// with sets of its own and sets all share, several times over: every encode
// matches the reference.
TEST(CodecKernels, WeightSetsSharedAcrossThreadsAndPastTheirLimit) {
    constexpr int kThreads = 8, kSets = 24;
    auto weights = [](int thread, int set) {
        // The 12 even sets are the same in each thread, while the 12 odd ones shift red by 0.01 *
        // (thread + 1). That makes 12 + 8 * 12 = 108 distinct sets.
        const float own = set % 2 ? 0.01f * float(thread + 1) : 0.0f; // even sets: shared
        return CompressParams{20, 0, 0.25f + own, 0.5f + 0.01f * float(set), 0.125f};
    };
    std::mt19937 rng(5);
    std::vector<uint8_t> bgra(4 * 100);
    for (auto &b : bgra) b = uint8_t(rng());
    const FormatInfo &g8 = Format("G8");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads run. What is
    // captured by reference is only read, apart from the atomic counter.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int set = 0; set < kSets; ++set) {
                    const CompressParams p = weights(t, set);
                    if (EncodeShared(g8, bgra, p, BestPath()) !=
                        codec_test::RefEncodeRow(g8, bgra.data(), 100, p))
                        ++wrong;
                }
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The SIMD twins against the scalar reference on a large image, under every
// weight set of the identity test and some hostile ones.
TEST(CodecKernels, GrayPathsAgree) {
    const std::vector<uint8_t> image = codec_test::IdentityImage();
    const uint32_t pixels = uint32_t(image.size() / 4);
    std::vector<CompressParams> weights;
    for (const codec_test::IdentityWeights &w : codec_test::kIdentityCases)
        weights.push_back({20, 0, w.red, w.green, w.blue});
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (CompressParams p : {CompressParams{20, 0, nan, 1, 1}, CompressParams{20, 0, inf, 1, 1},
                             CompressParams{20, 0, -inf, 1, 1}, CompressParams{20, 0, 2, -1, 0},
                             CompressParams{20, 0, 1e-45f, 0, 0}, CompressParams{20, 0, 0, 0, 0}})
        weights.push_back(p);
    for (const CompressParams &p : weights) {
        // One Luminance serves every path, so a difference comes from the row code and not from
        // how the weights were set up.
        const Luminance luminance(p);
        std::vector<uint8_t> scalar(pixels);
        luminance.GrayRow(image.data(), scalar.data(), pixels, SimdPath::Scalar);
        for (SimdPath path : kAllPaths) {
            if (!PathAvailable(path)) continue;
            std::vector<uint8_t> simd(pixels);
            luminance.GrayRow(image.data(), simd.data(), pixels, path);
            ASSERT_EQ(scalar, simd) << p.fWeightingRed << " " << p.fWeightingGreen << " "
                                    << p.fWeightingBlue << " " << PathName(path);
        }
    }
}
