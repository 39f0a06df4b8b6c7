// The SIMD paths against the scalar reference: the gray value of every
// (R, G, B) under many weight sets, and every row kernel at every width up to
// a few blocks, at odd addresses and strides. Built natively and, as
// win32_kernel_tests, in the 32-bit Windows build.
#include "codec/catalogue.h"
#include "codec/kernels.h"
#include "codec/luminance.h"
#include "codec/sizes.h"
#include "settings/compress_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace grayscale;
using namespace grayscale::codec;

namespace {

// Takes the scalar kernels as the reference and requires each available SIMD path to give the same
// bytes. The first tests check how a path is chosen, from made-up CPU words and then on the real
// machine. The rest run a kernel once per path on the same input and compare the outputs, many of
// them in prefilled buffers so that stray writes show up too. They differ in what they stress:
// every colour, every small width, long rows at varying alignment, and whole levels with their row
// reports.
std::vector<SimdPath> SimdPaths() {
    std::vector<SimdPath> paths;
    // Scalar is left out because it is the reference, and unavailable paths because their
    // instructions could not run.
    for (SimdPath path : kAllPaths)
        if (path != SimdPath::Scalar && PathAvailable(path)) paths.push_back(path);
    return paths;
}

// The choice from the cpuid words and XCR0 alone: each case one CPU and OS.
TEST(CodecDispatch, PathsFollowTheCpuAndTheOsState) {
    // Bits as CPUID reports them: OSXSAVE and AVX in leaf 1, AVX2 and the AVX-512 F, DQ and BW
    // flags in EBX of leaf 7. The AVX-512 path needs those three flags together, plus VNNI.
    constexpr uint32_t kOsXsaveAvx = 1u << 27 | 1u << 28, kAvx2 = 1u << 5;
    constexpr uint32_t kAvx512 = 1u << 16 | 1u << 17 | 1u << 30, kAvx512Vnni = 1u << 11;
    constexpr uint32_t kAvxVnni = 1u << 4;
    // XCR0 tells which registers the OS saves: 0x7 covers x87, XMM and YMM, and 0xE7 adds the mask
    // registers and both parts of the ZMM state.
    constexpr uint64_t kYmm = 0x7, kZmm = 0xE7;
    // The scalar and SSE2 bits are expected in each case, even when no CPU word is set.
    constexpr uint32_t kBase = PathBit(SimdPath::Scalar) | PathBit(SimdPath::Sse2);
    constexpr uint32_t kUpToAvx2 = kBase | PathBit(SimdPath::Avx2);
    constexpr uint32_t kUpToVnni = kUpToAvx2 | PathBit(SimdPath::AvxVnni);
    const struct {
        const char *name;
        // Initialised in this order: highest leaf, ECX of leaf 1, highest subleaf of leaf 7, its
        // EBX and ECX, EAX of subleaf 1, then XCR0. A flag counts only if its leaf or subleaf is
        // within the highest one reported.
        CpuidWords cpu;
        uint32_t paths;
        SimdPath widest;
    } cases[] = {
        {"no cpuid", {}, kBase, SimdPath::Sse2},
        {"no AVX", {7, 1u << 27, 0, 0, 0, 0, 0x3}, kBase, SimdPath::Sse2},
        {"AVX2 flag without AVX", {7, 1u << 27, 0, kAvx2, 0, 0, kYmm}, kBase, SimdPath::Sse2},
        {"AVX2 without OSXSAVE", {7, 1u << 28, 0, kAvx2, 0, 0, 0}, kBase, SimdPath::Sse2},
        {"AVX2, the OS saving no YMM state", {7, kOsXsaveAvx, 0, kAvx2, 0, 0, 0x3}, kBase, SimdPath::Sse2},
        {"AVX2, leaf 7 above the highest", {6, kOsXsaveAvx, 0, kAvx2, 0, 0, kYmm}, kBase, SimdPath::Sse2},
        {"AVX2", {7, kOsXsaveAvx, 0, kAvx2, 0, 0, kYmm}, kUpToAvx2, SimdPath::Avx2},
        {"AVX-VNNI", {7, kOsXsaveAvx, 1, kAvx2, 0, kAvxVnni, kYmm}, kUpToVnni, SimdPath::AvxVnni},
        {"AVX-VNNI, subleaf 1 above the highest", {7, kOsXsaveAvx, 0, kAvx2, 0, kAvxVnni, kYmm},
         kUpToAvx2, SimdPath::Avx2},
        {"AVX-512", {7, kOsXsaveAvx, 0, kAvx2 | kAvx512, kAvx512Vnni, 0, kZmm},
         kUpToAvx2 | PathBit(SimdPath::Avx512), SimdPath::Avx512},
        {"AVX-512 and AVX-VNNI", {7, kOsXsaveAvx, 1, kAvx2 | kAvx512, kAvx512Vnni, kAvxVnni, kZmm},
         kUpToVnni | PathBit(SimdPath::Avx512), SimdPath::Avx512},
        {"AVX-512, the OS saving no ZMM state",
         {7, kOsXsaveAvx, 1, kAvx2 | kAvx512, kAvx512Vnni, kAvxVnni, kYmm}, kUpToVnni, SimdPath::AvxVnni},
        {"AVX-512, the OS saving only the mask registers",
         {7, kOsXsaveAvx, 0, kAvx2 | kAvx512, kAvx512Vnni, 0, kYmm | 0x20}, kUpToAvx2, SimdPath::Avx2},
        {"AVX-512 without VNNI", {7, kOsXsaveAvx, 0, kAvx2 | kAvx512, 0, 0, kZmm}, kUpToAvx2,
         SimdPath::Avx2},
        {"AVX-512 without BW", {7, kOsXsaveAvx, 0, kAvx2 | 1u << 16 | 1u << 17, kAvx512Vnni, 0, kZmm},
         kUpToAvx2, SimdPath::Avx2},
    };
    for (const auto &c : cases) {
        // The paths form a set and not a level: AVX-512 is allowed without AVX-VNNI, so the whole
        // mask is compared as well as the widest path picked from it.
        EXPECT_EQ(PathsAllowedBy(c.cpu), c.paths) << c.name;
        EXPECT_EQ(WidestOf(PathsAllowedBy(c.cpu)), c.widest) << c.name;
    }
}

// The kernels the codec uses are those of the widest path this machine has,
// as the compiler's own CPU check (which asks the OS too) sees it.
TEST(CodecDispatch, TheWidestAvailablePathIsInUse) {
    __builtin_cpu_init();
    // The built-in returns an int that may be a nonzero number other than 1, so it is turned into
    // a bool before the comparison.
    EXPECT_EQ(PathAvailable(SimdPath::Avx2), bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(PathAvailable(SimdPath::AvxVnni),
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avxvnni"));
    EXPECT_EQ(PathAvailable(SimdPath::Avx512),
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                  __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vnni"));
    SimdPath widest = SimdPath::Scalar; // kAllPaths goes from the narrowest
    for (SimdPath path : kAllPaths)
        if (PathAvailable(path)) widest = path;
    EXPECT_EQ(BestPath(), widest) << PathName(BestPath()) << " in use, " << PathName(widest)
                                  << " available";
    for (const FormatInfo &f : kCatalogue) {
        // Compares function pointers, so leaving the path out must select the very kernel that
        // naming the widest path does.
        EXPECT_EQ(PackerFor(f), PackerFor(f, widest)) << f.name;
        EXPECT_EQ(UnpackerFor(f), UnpackerFor(f, widest)) << f.name;
    }
}

struct WeightSet {
    // Becomes part of the test's name, where Google Test allows letters, digits and underscores,
    // and must be unique.
    const char *name;
    CompressParams params;
};
// Tiny's weights are denormal floats. Huge's sum of 3e38 still fits a float, while one of its
// weights times a channel of 255 does not.
const WeightSet kWeightSets[] = {
    {"Defaults", DefaultCompressParams},       {"Rec601", {20, 0, 0.299f, 0.587f, 0.114f}},
    {"SumNotOne", {20, 0, 0.3f, 0.6f, 0.2f}},  {"GreenZero", {20, 0, 0.5f, 0.0f, 0.5f}},
    {"AllEqual", {20, 0, 1.0f, 1.0f, 1.0f}},   {"Thirds", {20, 0, 1.0f / 3, 1.0f / 3, 1.0f / 3}},
    {"RedOnly", {20, 0, 1.0f, 0.0f, 0.0f}},    {"PowersOfTwo", {20, 0, 0.25f, 0.5f, 0.25f}},
    {"Tiny", {20, 0, 1e-40f, 3e-40f, 2e-41f}}, {"Huge", {20, 0, 1e38f, 1.5e38f, 5e37f}},
    {"Uneven", {20, 0, 1e-6f, 1.0f, 3.0f}},
};
// Has to divide 256, or the highest reds would belong to no slice; 8 gives 32 reds each.
constexpr uint32_t kSlices = 8; // of the red range, so that every case stays short

// Joins the set's name and the slice, as in Rec601_3 for weight set 1 and slice 3.
std::string CaseName(const testing::TestParamInfo<std::tuple<size_t, uint32_t>> &info) {
    return std::string(kWeightSets[std::get<0>(info.param)].name) + "_" +
           std::to_string(std::get<1>(info.param));
}

// The parameters are an index into kWeightSets and a slice number, so each test stands for one
// weight set on an eighth of the reds.
class CodecSimdExhaustive : public testing::TestWithParam<std::tuple<size_t, uint32_t>> {};

// Every colour whose red lies in the slice, by every path: the gray values
// alone and G8's packer (which adds the equal-channel copy).
TEST_P(CodecSimdExhaustive, GrayOfEveryColourMatchesTheReference) {
    const auto [set, slice] = GetParam();
    const Luminance luminance(kWeightSets[set].params);
    // 32 reds times 65536 pairs of blue and green make 2097152 pixels, 8 MiB of input.
    constexpr uint32_t kReds = 256 / kSlices, kPixels = kReds << 16;
    std::vector<uint8_t> bgra(size_t(kPixels) * 4);
    for (uint32_t p = 0; p < kPixels; ++p) {
        // The pixel number spells out its colour: in slice 3, p = 0x012345 has blue 0x45, green
        // 0x23 and red 3 * 32 + 1 = 97.
        const uint8_t px[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(slice * kReds + (p >> 16)), 0};
        std::memcpy(&bgra[4 * size_t(p)], px, 4);
    }
    std::vector<uint8_t> want(kPixels), wantG8(kPixels);
    luminance.GrayRow(bgra.data(), want.data(), kPixels, SimdPath::Scalar);
    const FormatInfo &g8 = *FindFormat(KX_FOURCC('G', '8', ' ', ' '));
    PackerFor(g8, SimdPath::Scalar)(bgra.data(), wantG8.data(), kPixels, luminance);
    for (SimdPath path : SimdPaths()) {
        std::vector<uint8_t> got(kPixels), gotG8(kPixels);
        luminance.GrayRow(bgra.data(), got.data(), kPixels, path);
        PackerFor(g8, path)(bgra.data(), gotG8.data(), kPixels, luminance);
        // Goes pixel by pixel so that a failure names the colour.
        for (uint32_t p = 0; p < kPixels; ++p) {
            ASSERT_EQ(got[p], want[p]) << PathName(path) << " B " << (p & 255) << " G "
                                       << (p >> 8 & 255) << " R " << int(bgra[4 * size_t(p) + 2]);
            ASSERT_EQ(gotG8[p], wantG8[p])
                << PathName(path) << " G8 at B " << (p & 255) << " G " << (p >> 8 & 255) << " R "
                << int(bgra[4 * size_t(p) + 2]);
        }
    }
}
// Eleven weight sets times eight slices make 88 tests, which together cover each of the 2^24
// colours per set.
INSTANTIATE_TEST_SUITE_P(AllColours, CodecSimdExhaustive,
                         testing::Combine(testing::Range(size_t(0), std::size(kWeightSets)),
                                          testing::Range(0u, kSlices)),
                         CaseName);

// Three rows at odd addresses with odd strides between them; everything
// around and between the rows must stay untouched.
struct Layout {
    size_t inOffset, inStride, outOffset, outStride, outSize;
};
Layout RowsAt(size_t inRow, size_t outRow) {
    // With an output row of 8 bytes, rows start at 3, 16 and 29, and the size is 3 + 3 * 13 + 16 =
    // 58, so 21 bytes follow the last row.
    Layout l{1, inRow + 3, 3, outRow + 5, 0};
    l.outSize = l.outOffset + 3 * l.outStride + 16;
    return l;
}

TEST(CodecSimd, UnpackersMatchTheReferenceAtEveryWidth) {
    std::mt19937 rng(7);
    for (const FormatInfo &f : kCatalogue)
        for (uint32_t width = 0; width <= 67; ++width) {
            const size_t inRow = size_t(PackedStride(width, f.BitsPerPixel()));
            const Layout l = RowsAt(inRow, size_t(width) * size_t(f.DecodedBytesPerPixel()));
            std::vector<uint8_t> in(l.inOffset + 3 * l.inStride + 16);
            for (auto &b : in) b = uint8_t(rng()); // trailing bits set: they must be ignored
            // Unpacks the three rows into a fresh buffer of 0xFD. Since the whole buffer is
            // compared later, a byte changed between or around the rows fails the test as well.
            auto run = [&](SimdPath path) {
                std::vector<uint8_t> out(l.outSize, 0xFD);
                const UnpackRowFn unpack = UnpackerFor(f, path);
                for (size_t row = 0; row < 3; ++row)
                    unpack(in.data() + l.inOffset + row * l.inStride,
                           out.data() + l.outOffset + row * l.outStride, width);
                return out;
            };
            const std::vector<uint8_t> want = run(SimdPath::Scalar);
            for (SimdPath path : SimdPaths())
                ASSERT_EQ(run(path), want) << f.name << " width " << width << " " << PathName(path);
        }
}

// Rows long enough to be written past the cache, at every output alignment.
TEST(CodecSimd, UnpackersMatchTheReferenceOnLongRows) {
    std::mt19937 rng(9);
    for (const FormatInfo &f : kCatalogue)
        for (uint32_t width : {8200u, 8231u}) {
            // One byte more, because the packed row starts at index 1.
            std::vector<uint8_t> in(size_t(PackedStride(width, f.BitsPerPixel())) + 1);
            for (auto &b : in) b = uint8_t(rng());
            const size_t outBytes = size_t(width) * size_t(f.DecodedBytesPerPixel());
            for (size_t offset = 0; offset < 64; offset += 4) {
                auto run = [&](SimdPath path) {
                    // The start is at most 63 + 60 = 123, so at least 5 guard bytes remain behind
                    // the row.
                    std::vector<uint8_t> out(outBytes + 128, 0xFD);
                    // From a 64-byte boundary plus offset, whatever the allocator gave.
                    const size_t start =
                        (64 - reinterpret_cast<uintptr_t>(out.data()) % 64) % 64 + offset;
                    UnpackerFor(f, path)(in.data() + 1, out.data() + start, width);
                    // Keeps the byte in front of the row, when there is one, and all that follows,
                    // so a stray write on either side is seen.
                    return std::vector<uint8_t>(
                        out.begin() + std::ptrdiff_t(start) - (start ? 1 : 0), out.end());
                };
                const std::vector<uint8_t> want = run(SimdPath::Scalar);
                for (SimdPath path : SimdPaths())
                    ASSERT_EQ(run(path), want) << f.name << " width " << width << " offset "
                                               << offset << " " << PathName(path);
            }
        }
}

TEST(CodecSimd, PackersMatchTheReferenceAtEveryWidth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CompressParams weights[] = {DefaultCompressParams, {20, 0, 0.3f, 0.6f, 0.2f},
                                      {20, 0, 1, 0, 0},      {20, 0, -0.5f, 2, 0.25f},
                                      {20, 0, 0, 0, 0},      {20, 0, nan, 1, 1}};
    std::mt19937 rng(8);
    for (const FormatInfo &f : kCatalogue) {
        if (!f.encodable) continue;
        for (uint32_t width = 0; width <= 67; ++width) {
            const size_t outRow = size_t(PackedStride(width, f.BitsPerPixel()));
            const Layout l = RowsAt(size_t(width) * 4, outRow);
            std::vector<uint8_t> in(l.inOffset + 3 * l.inStride + 16);
            for (auto &b : in) b = uint8_t(rng());
            // The second row starts at 1 + 4 * width + 3, a multiple of 4, so there these groups
            // are whole pixels and the equal-channel copy is reached.
            for (size_t p = 0; p + 4 <= in.size(); p += 4 * 5)
                in[p + 1] = in[p + 2] = in[p]; // equal channels
            for (const CompressParams &params : weights) {
                // Shared by the scalar run and the SIMD runs, so they start from the same prepared
                // weights.
                const Luminance luminance(params);
                auto run = [&](SimdPath path) {
                    std::vector<uint8_t> out(l.outSize, 0xFD);
                    const PackRowFn pack = PackerFor(f, path);
                    for (size_t row = 0; row < 3; ++row)
                        pack(in.data() + l.inOffset + row * l.inStride,
                             out.data() + l.outOffset + row * l.outStride, width, luminance);
                    return out;
                };
                const std::vector<uint8_t> want = run(SimdPath::Scalar);
                for (SimdPath path : SimdPaths())
                    ASSERT_EQ(run(path), want)
                        << f.name << " width " << width << " " << PathName(path) << " red weight "
                        << params.fWeightingRed;
            }
        }
    }
}

// A level's packer against the reference row by row, at widths on both sides
// of the scalar cut-off and of each path's narrow rows, with packed rows that
// follow one another (narrow ones are packed as runs of rows, the last run
// short here) and with a byte between them that no row may write: each row is
// reported in order, and is stored by then (the host may read it).
TEST(CodecSimd, LevelPackersMatchTheReferenceAndReportEachRowOnceStored) {
    constexpr uint32_t kHeight = 9;
    // What the row callback needs and what it gathers: the output being written, the finished
    // reference, the stride, the rows reported so far, and whether each was in place at its
    // report.
    struct Seen {
        const uint8_t *out, *want;
        size_t stride;
        std::vector<uint32_t> rows;
        bool stored = true;
    };
    // Captures nothing, so it can convert to a plain function pointer; its state arrives through
    // context.
    auto rowDone = [](void *context, uint32_t row) {
        Seen &seen = *static_cast<Seen *>(context);
        seen.rows.push_back(row);
        const size_t at = seen.stride * row;
        // Stays false once a row was missing. The comparison is made during the call, as a look at
        // the end couldn't tell a late store from a timely one.
        seen.stored = seen.stored &&
                      std::equal(seen.out + at, seen.out + at + seen.stride, seen.want + at);
    };
    std::vector<uint32_t> everyRow(kHeight);
    for (uint32_t row = 0; row < kHeight; ++row) everyRow[row] = row;
    const Luminance luminance(CompressParams{20, 0, 0.3f, 0.6f, 0.2f});
    std::mt19937 rng(21);
    for (const FormatInfo &f : kCatalogue) {
        if (!f.encodable) continue;
        for (uint32_t width = 0; width <= 67; ++width)
            for (size_t gap : {0, 1}) {
                // A gap of 1 leaves a byte between rows. With width 0 and no gap the stride is 0
                // and the buffers are empty, yet all nine rows must still be reported.
                const size_t stride = size_t(PackedStride(width, f.BitsPerPixel())) + gap;
                std::vector<uint8_t> in(size_t(width) * 4 * kHeight);
                for (auto &b : in) b = uint8_t(rng());
                // The gap bytes keep 0xFD here, so a level packer that changes them differs from
                // the reference.
                std::vector<uint8_t> want(stride * kHeight, 0xFD);
                for (uint32_t row = 0; row < kHeight; ++row)
                    PackerFor(f, SimdPath::Scalar)(in.data() + size_t(width) * 4 * row,
                                                   want.data() + stride * row, width, luminance);
                // Scalar is included, as its level packer is also checked against the row-by-row
                // result.
                for (SimdPath path : kAllPaths) {
                    if (!PathAvailable(path)) continue;
                    std::vector<uint8_t> out(want.size(), 0xFD);
                    Seen seen{out.data(), want.data(), stride, {}};
                    // The width takes part in picking the packer, so it is given here as well as
                    // in the job.
                    LevelPackerFor(f, width, path)({in.data(), out.data(), width, kHeight, stride,
                                                    &luminance, rowDone, &seen});
                    const std::string where = std::string(f.name) + " width " +
                                              std::to_string(width) + " gap " +
                                              std::to_string(gap) + " " + PathName(path);
                    ASSERT_EQ(out, want) << where;
                    EXPECT_EQ(seen.rows, everyRow) << where;
                    EXPECT_TRUE(seen.stored) << where;
                }
            }
    }
}

// Rows long enough for many blocks and to be read from the first aligned
// block on, at several input alignments, where the blocks that the estimate
// leaves open are many (weights with many pixels close to an integer, gray
// pictures) or few, with and without the residual.
TEST(CodecSimd, PackersMatchTheReferenceOnLongRows) {
    const CompressParams weights[] = {DefaultCompressParams, {20, 0, 0.3f, 0.6f, 0.2f},
                                      {20, 0, 1, 1, 1}, {20, 0, 1e-6f, 1.0f, 3.0f}};
    std::mt19937 rng(10);
    constexpr uint32_t kWidth = 4100;
    // Colour is random, Gray has equal channels throughout the buffer, and GrayThenColour switches
    // halfway, so both kinds meet within one row.
    enum Picture { Colour, Gray, GrayThenColour };
    for (Picture picture : {Colour, Gray, GrayThenColour}) {
        // Up to 63 bytes go to alignment and 36 to the offset, 99 in all, so 128 spare bytes
        // suffice.
        std::vector<uint8_t> buffer(size_t(kWidth) * 4 + 128);
        for (auto &b : buffer) b = uint8_t(rng());
        for (size_t p = 0; p + 4 <= buffer.size(); p += 4)
            if (picture == Gray || (picture == GrayThenColour && p < buffer.size() / 2))
                buffer[p + 1] = buffer[p + 2] = buffer[p];
        // From a 64-byte boundary plus offset, whatever the allocator gave.
        const size_t aligned = (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64;
        // Offsets 4 and 36 keep the pixels on the four-byte groups made gray above; 1 shifts them
        // by a byte and makes the address odd.
        for (size_t offset : {1, 4, 36}) {
            const uint8_t *in = buffer.data() + aligned + offset;
            for (const CompressParams &params : weights) {
                const Luminance luminance(params);
                std::vector<uint8_t> want(kWidth);
                luminance.GrayRow(in, want.data(), kWidth, SimdPath::Scalar);
                for (SimdPath path : SimdPaths()) {
                    std::vector<uint8_t> got(kWidth);
                    luminance.GrayRow(in, got.data(), kWidth, path);
                    ASSERT_EQ(got, want) << "gray, picture " << picture << " offset " << offset
                                         << " " << PathName(path);
                }
                for (const FormatInfo &f : kCatalogue) {
                    if (!f.encodable) continue;
                    auto run = [&](SimdPath path) {
                        // The row is written from index 1, and index 0 has to keep its zero.
                        std::vector<uint8_t> out(size_t(PackedStride(kWidth, f.BitsPerPixel())) + 1);
                        PackerFor(f, path)(in, out.data() + 1, kWidth, luminance);
                        return out;
                    };
                    const std::vector<uint8_t> want = run(SimdPath::Scalar);
                    for (SimdPath path : SimdPaths())
                        ASSERT_EQ(run(path), want) << f.name << " picture " << picture << " offset "
                                                   << offset << " " << PathName(path)
                                                   << " red weight " << params.fWeightingRed;
                }
            }
        }
    }
}

} // namespace
