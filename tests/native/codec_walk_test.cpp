// The walk over levels and faces and the two front ends, against a fake host.
#include "../shared/codec_fake_host.h"
#include "../shared/codec_reference.h"
#include "../shared/fourcc_codes.h"
#include "codec/catalogue.h"
#include "codec/codec.h"
#include "codec/walk.h"
#include "settings/compress_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace grayscale;
using namespace grayscale::codec;
using codec_test::FakeHost;
using codec_test::FakeTexture;
using fourcc_codes::kA4;
using fourcc_codes::kG1;
using fourcc_codes::kG16;
using fourcc_codes::kG8;

namespace {

// A function reference, passed to NewSource as the callback that tells how many bytes a level
// record needs. It sizes the sources of the encoding tests, as Packed does for the decoding ones.
constexpr auto &Bgra8 = refhost::Bgra8Bytes;
// The closure holds bits by value, so it stays valid after Packed returns and can be handed
// straight to NewSource.
auto Packed(int bits) {
    return [bits](const TextureLevel &l) { return refhost::PackedBytes(l, bits); };
}

// rfind with start position 0 can match only at the beginning, so this counts log lines that start
// with prefix. "AllocateLevel" therefore does not count "AllocatePackedLevel" or
// "AllocateTextureSet" lines.
size_t Count(const std::vector<std::string> &log, const std::string &prefix) {
    return size_t(std::count_if(log.begin(), log.end(),
                                [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
}

// GoogleTest builds a new fixture for each test, so hooks set on the host and services set to null
// last until the end of that test only. Within one test they stay in force, as does the log, which
// is why loops clear the log before they count.
struct CodecWalk : ::testing::Test {
    FakeHost host;
    // No parameter record and no option text: an encode with these uses the default parameters and
    // produces G8. Tests that assign options change it for all later Encode calls in the same
    // test.
    CompressOptions options{nullptr, nullptr};

    // The fake host's level count must be set before the call, so it is taken from the source
    // here. A test that changes the source's count during the walk sets it by hand and calls the
    // host directly.
    int32_t Decode(FakeTexture &source, FakeTexture &destination) {
        host.destinationLevels = source.set.levelCount;
        return host.Decompress(&source.set, &destination.set);
    }
    // The handle defaults to the one the fake host has registered, so a test passes a third
    // argument only when it wants a handle refused.
    int32_t Encode(FakeTexture &source, FakeTexture &destination, uint32_t codec = FakeHost::kCodec) {
        host.destinationLevels = source.set.levelCount;
        return host.Compress(codec, &source.set, &destination.set, &options);
    }
};

} // namespace

TEST(CodecWalkRules, FaceCountAndHalving) {
    struct Case {
        int32_t textureType, depth, level, faces;
    };
    // Type 2 halves the depth at each level and stops at 1: 6 gives 6, 3, 1. Type 1 keeps all its
    // faces at every level. A depth of zero or less gives no faces at all, not 1. Level 40 is
    // larger than the bit width of the depth, where a plain shift would be undefined, and must
    // still give 1. Type 3 halves like type 2: 2^30 at level 29 is 2.
    const Case cases[] = {{0, 1, 5, 1}, {1, 6, 3, 6}, {2, 6, 0, 6}, {2, 6, 1, 3}, {2, 6, 2, 1},
                          {2, 6, 9, 1}, {5, 8, 3, 1}, {2, 0, 0, 0}, {1, -3, 0, 0}, {2, INT32_MAX, 40, 1},
                          {2, INT32_MAX, 30, 1}, {3, 1 << 30, 29, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(FaceCount(c.textureType, c.depth, c.level), c.faces)
            << c.textureType << " " << c.depth << " " << c.level;
    uint32_t w = 5;
    std::vector<uint32_t> widths;
    for (int i = 0; i < 4; ++i, w = HalveRunning(w)) widths.push_back(w);
    EXPECT_EQ(widths, (std::vector<uint32_t>{5, 2, 1, 1}));
    // Zero becomes 1, not 0. A set with a zero dimension at level 0 therefore has real pixels from
    // level 1 on, which DecodeFacesWithoutData depends on.
    EXPECT_EQ(HalveRunning(0), 1u);
    // The largest value is halved as unsigned; a signed halving would see -1 here.
    EXPECT_EQ(HalveRunning(0xFFFFFFFFu), 0x7FFFFFFFu);
}

TEST_F(CodecWalk, FacesPerLevelForEveryShape) {
    struct Case {
        int32_t textureType, depth, levels;
        std::vector<size_t> facesPerLevel;
    };
    // A depth of 0 gives levels without faces: nothing is allocated for them, yet all five still
    // count as done in the destination's levelCount. Type 7 shows that a type with no case of its
    // own halves its depth: 5, 2, 1, 1.
    const Case cases[] = {
        {2, 6, 3, {6, 3, 1}},
        {1, 6, 4, {6, 6, 6, 6}},
        {0, 1, 3, {1, 1, 1}},
        {0, 0, 5, {0, 0, 0, 0, 0}},
        {7, 5, 4, {5, 2, 1, 1}},
        {0, 1, 0, {}},
    };
    for (const Case &c : cases) {
        for (bool decode : {true, false}) {
            host.log.clear();
            FakeTexture &src = decode ? host.NewSource(ChannelPacked, c.textureType, 8, 8, c.depth,
                                                       c.levels, kG8, Packed(8))
                                      : host.NewSource(Channel8, c.textureType, 8, 8, c.depth,
                                                       c.levels, 0, Bgra8);
            FakeTexture &dst = host.NewTexture();
            // Cleared first, so that the count found afterwards must come from the walk.
            dst.set.levelCount = 0;
            ASSERT_EQ(decode ? Decode(src, dst) : Encode(src, dst), ResultOk);
            EXPECT_EQ(dst.set.levelCount, c.levels);
            const char *alloc = decode ? "AllocateLevel" : "AllocatePackedLevel";
            size_t total = 0;
            for (size_t i = 0; i < c.facesPerLevel.size(); ++i) {
                // The space after the level number ends the prefix at the whole number, so that
                // level 1 would not also match level 10.
                EXPECT_EQ(Count(host.log, std::string(alloc) + " " + std::to_string(i) + " "),
                          c.facesPerLevel[i]) << "level " << i;
                total += c.facesPerLevel[i];
            }
            // Two lookups for each face, one for the source's record and one for the
            // destination's. More would mean a record is fetched again, fewer that one was
            // skipped.
            EXPECT_EQ(Count(host.log, "GetLevel"), 2 * total);
            EXPECT_EQ(Count(host.log, alloc), total);
            EXPECT_EQ(Count(host.log, "AllocateTextureSet"), 1u);
            EXPECT_TRUE(host.GuardsIntact());
        }
    }
}

// Type 1 with depth 2 has two faces at both levels, so the log shows the faces running inside the
// levels. The two equal GetLevel lines are the source's and the destination's lookup;
// MissingOrNullLevelRecordsFail tells them apart by failing one at a time.
TEST_F(CodecWalk, SourceThenDestinationThenAllocationPerFace) {
    FakeTexture &src = host.NewSource(ChannelPacked, 1, 2, 2, 2, 2, kG8, Packed(8));
    FakeTexture &dst = host.NewTexture();
    ASSERT_EQ(Decode(src, dst), ResultOk);
    // The last four numbers of the AllocateTextureSet line are the source's type, width, height
    // and depth.
    std::vector<std::string> want = {"AllocateTextureSet 0 0 1 2 2 2",
                                     "GetLevel 0 0", "GetLevel 0 0", "AllocateLevel 0 0: 2 2 0 0",
                                     "GetLevel 0 1", "GetLevel 0 1", "AllocateLevel 0 1: 2 2 0 0",
                                     "GetLevel 1 0", "GetLevel 1 0", "AllocateLevel 1 0: 1 1 0 0",
                                     "GetLevel 1 1", "GetLevel 1 1", "AllocateLevel 1 1: 1 1 0 0"};
    EXPECT_EQ(host.log, want);
}

TEST_F(CodecWalk, LevelCountReadBeforeEveryLevel) {
    FakeTexture &src = host.NewSource(ChannelPacked, 0, 4, 4, 1, 3, kG8, Packed(8));
    FakeTexture &dst = host.NewTexture();
    host.destinationLevels = 3;
    // The hook serves here as a point to act during the walk: it returns false, so no lookup
    // fails. Level 1 is already under way when the count drops to 2, so it is finished and level 2
    // is not started. A count read once at the start would end at 3.
    host.failGetLevel = [&](int32_t level, int32_t) {
        if (level == 1) src.set.levelCount = 2; // the host shortens the chain mid-walk
        return false;
    };
    EXPECT_EQ(host.Decompress(&src.set, &dst.set), ResultOk);
    EXPECT_EQ(dst.set.levelCount, 2);
}

TEST_F(CodecWalk, AllocationFailureAtLevelTwoFaceZero) {
    for (bool decode : {true, false}) {
        FakeTexture &src = decode ? host.NewSource(ChannelPacked, 1, 8, 8, 2, 4, kG8, Packed(8))
                                  : host.NewSource(Channel8, 1, 8, 8, 2, 4, 0, Bgra8);
        FakeTexture &dst = host.NewTexture();
        host.failAllocation = [](int32_t level, int32_t face) { return level == 2 && face == 0; };
        EXPECT_EQ(decode ? Decode(src, dst) : Encode(src, dst), ResultFailed);
        // The destination's levelCount holds the number of levels finished, so a failure in level
        // 2 leaves 2: levels 0 and 1 are complete and usable.
        EXPECT_EQ(dst.set.levelCount, 2);
        // Level 1 of an 8 x 8 set is 4 x 4: 64 bytes when decoded to four bytes a pixel, 16 bytes
        // when encoded to G8.
        EXPECT_EQ(dst.Bytes(1, 1).size(), decode ? 4 * 4 * 4u : 4 * 4u); // earlier levels kept
        EXPECT_TRUE(dst.Bytes(2, 1).empty());                            // nothing after the failure
        host.failAllocation = nullptr;
    }
}

TEST_F(CodecWalk, MissingOrNullLevelRecordsFail) {
    for (int side : {0, 1}) { // 0: the source's record is missing, 1: the destination's
        FakeTexture &src = host.NewSource(ChannelPacked, 0, 4, 4, 1, 2, kG8, Packed(8));
        FakeTexture &dst = host.NewTexture();
        int calls = 0;
        // The && skips the increment for other levels, so calls counts the lookups of level 1
        // alone: 0 is the source's, 1 the destination's. Level 0 succeeds before that, which is
        // why levelCount ends at 1.
        host.failGetLevel = [&](int32_t level, int32_t) { return level == 1 && calls++ == side; };
        EXPECT_EQ(Decode(src, dst), ResultFailed);
        EXPECT_EQ(dst.set.levelCount, 1);
    }
    // The hook refers to calls and side, which ended with the loop, so it must be gone before the
    // host is asked for a level again.
    host.failGetLevel = nullptr;
    // With no GetLevel service at all the encode must fail cleanly in level 0 instead of calling
    // through null.
    host.Services().GetLevel = nullptr;
    FakeTexture &src = host.NewSource(Channel8, 0, 4, 4, 1, 1, 0, Bgra8);
    FakeTexture &dst = host.NewTexture();
    EXPECT_EQ(Encode(src, dst), ResultFailed);
    EXPECT_EQ(dst.set.levelCount, 0);
}

TEST_F(CodecWalk, MissingAllocationServices) {
    host.Services().AllocateLevel = nullptr;
    host.Services().AllocatePackedLevel = nullptr;
    FakeTexture &packed = host.NewSource(ChannelPacked, 0, 4, 4, 1, 1, kG8, Packed(8));
    FakeTexture &bgra = host.NewSource(Channel8, 0, 4, 4, 1, 1, 0, Bgra8);
    FakeTexture &d1 = host.NewTexture();
    FakeTexture &d2 = host.NewTexture();
    EXPECT_EQ(Decode(packed, d1), ResultFailed);
    EXPECT_EQ(Encode(bgra, d2), ResultFailed);
    // Level counts are not negative here, so a sum of 0 means neither direction finished a level.
    EXPECT_EQ(d1.set.levelCount + d2.set.levelCount, 0);
    // This service is needed before any level is reached, so its absence fails both front ends by
    // itself.
    host.Services().AllocateTextureSet = nullptr;
    EXPECT_EQ(Decode(packed, d1), ResultFailed);
    EXPECT_EQ(Encode(bgra, d2), ResultFailed);
}

// A host that reports success but hands out no buffer: refused, never a write through null.
TEST_F(CodecWalk, AllocationWithoutDataFails) {
    host.allocateWithoutData = true;
    for (bool decode : {true, false}) {
        FakeTexture &src = decode ? host.NewSource(ChannelPacked, 0, 4, 4, 1, 2, kG8, Packed(8))
                                  : host.NewSource(Channel8, 0, 4, 4, 1, 2, 0, Bgra8);
        FakeTexture &dst = host.NewTexture();
        EXPECT_EQ(decode ? Decode(src, dst) : Encode(src, dst), ResultFailed) << decode;
        // The very first face is refused, so not even level 0 counts as finished.
        EXPECT_EQ(dst.set.levelCount, 0) << decode;
    }
}

// ---- Decoding ---------------------------------------------------------------

TEST_F(CodecWalk, DecodeFrontEnd) {
    FakeTexture &src = host.NewSource(ChannelPacked, 0, 3, 2, 1, 1, kG1, Packed(1));
    src.set.maskByte = 0x5A;
    src.set.auxCode = 77;
    // Samples run from the high bit down and each row starts on a new byte. 0xA0 is 1010 0000, so
    // row 0 is 1, 0, 1: white, black, white. 0x40 is 0100 0000, so row 1 is 0, 1, 0: black, white,
    // black. Rows packed without padding would need the second row's bits in the first byte.
    static_cast<uint8_t *>(src.Level(0, 0)->data)[0] = 0xA0;
    static_cast<uint8_t *>(src.Level(0, 0)->data)[1] = 0x40;
    for (uint32_t codec : {0u, FakeHost::kCodec, 0xFFFFFFFFu}) {
        FakeTexture &dst = host.NewTexture();
        // Values that differ from the expected ones, to show that decoding clears both fields
        // instead of leaving them as they were.
        dst.set.fourCC = 0x1234;
        dst.set.auxCode = 99;
        host.destinationLevels = 1;
        (void)codec; // the handle is not part of DecompressTexture: any value decodes alike
        ASSERT_EQ(host.Decompress(&src.set, &dst.set), ResultOk);
        EXPECT_EQ(dst.set.channelFormat, Channel8);
        EXPECT_EQ(dst.set.dataType, Opaque);
        EXPECT_EQ(dst.set.fourCC, 0u);
        EXPECT_EQ(dst.set.auxCode, 0u);
        // The mask byte is carried over from the source, unlike fourCC and auxCode, which are
        // reset.
        EXPECT_EQ(dst.set.maskByte, 0x5A);
        std::vector<uint8_t> w = {255, 255, 255, 255}, k = {0, 0, 0, 255}, want;
        for (auto *px : {&w, &k, &w, &k, &w, &k}) want.insert(want.end(), px->begin(), px->end());
        EXPECT_EQ(dst.Bytes(0, 0), want);
    }
}

// Two rows of three samples: source rows 6 bytes apart, destination rows 24.
TEST_F(CodecWalk, DecodeG16And16BitDestination) {
    FakeTexture &src = host.NewSource(ChannelPacked, 0, 3, 2, 1, 1, kG16, Packed(16));
    // The first sample is the bytes 2C 01. Both bytes must appear unchanged and in the same order
    // in blue, green and red, with alpha FF FF. Distinct low and high bytes expose a swap or a cut
    // to 8 bits.
    const uint8_t samples[12] = {0x2C, 0x01, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6};
    std::copy(samples, samples + 12, static_cast<uint8_t *>(src.Level(0, 0)->data));
    FakeTexture &dst = host.NewTexture();
    ASSERT_EQ(Decode(src, dst), ResultOk);
    // The third number is 4 here, where the decodes with 8-bit channels log 0.
    EXPECT_EQ(host.log.back(), "AllocateLevel 0 0: 3 2 4 0");
    EXPECT_EQ(dst.set.channelFormat, Channel16);
    EXPECT_EQ(dst.set.dataType, Opaque);
    std::vector<uint8_t> want;
    for (size_t k = 0; k < 12; k += 2)
        want.insert(want.end(), {samples[k], samples[k + 1], samples[k], samples[k + 1],
                                 samples[k], samples[k + 1], 0xFF, 0xFF});
    EXPECT_EQ(dst.Bytes(0, 0), want);
    EXPECT_TRUE(host.GuardsIntact());
}

// Every format at sizes whose rows follow one another in the source or not,
// in levels decoded whole or row by row (the largest), against the reference.
TEST_F(CodecWalk, DecodedLevelsMatchTheReferenceAtEverySize) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 5},   {16, 16}, {8, 9},
                                                   {63, 2}, {64, 64}, {91, 91}, {5, 130}};
    // A fixed seed gives the same sample bytes in every run, so a mismatch can be reproduced.
    std::mt19937 rng(3);
    for (const FormatInfo &f : kCatalogue)
        for (const auto &[width, height] : sizes) {
            FakeTexture &src = host.NewSource(ChannelPacked, 0, width, height, 1, 1, f.fourCC,
                                              Packed(f.BitsPerPixel()));
            auto *packed = static_cast<uint8_t *>(src.Level(0, 0)->data);
            // The reference's own row size is used to fill the source and to find each row, so the
            // expected pixels do not depend on the stride the decoder works out.
            const size_t stride = codec_test::RefStride(f, width);
            for (size_t k = 0; k < stride * height; ++k) packed[k] = uint8_t(rng());
            FakeTexture &dst = host.NewTexture();
            ASSERT_EQ(Decode(src, dst), ResultOk);
            std::vector<uint8_t> want;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) {
                    const codec_test::RefPixel p =
                        codec_test::RefDecodePixel(f, packed + y * stride, x);
                    // Channels are stored in the order blue, green, red, alpha. With 16-bit gray
                    // each takes two bytes, low byte first; otherwise one.
                    for (uint32_t v : {p.b, p.g, p.r, p.a}) {
                        want.push_back(uint8_t(v));
                        if (f.grayBits == 16) want.push_back(uint8_t(v >> 8));
                    }
                }
            // An ASSERT, so the first format and size that differ end the sweep instead of
            // printing a report for all the others.
            ASSERT_EQ(dst.Bytes(0, 0), want) << f.name << " " << width << "x" << height;
        }
    EXPECT_TRUE(host.GuardsIntact());
}

TEST_F(CodecWalk, DecodeRefusesUnknownCodesAfterAllocation) {
    // Codes must match exactly: lower case is a different code, and so is G8 filled up with zero
    // bytes where the catalogue's code has spaces.
    for (uint32_t code : {KX_FOURCC('g', '8', ' ', ' '), KX_FOURCC('G', '8', 0, 0), 0u}) {
        FakeTexture &src = host.NewSource(ChannelPacked, 0, 2, 2, 1, 1, code, Packed(8));
        src.set.maskByte = 3;
        FakeTexture &dst = host.NewTexture();
        dst.set.fourCC = 0xABCD;
        host.log.clear();
        EXPECT_EQ(Decode(src, dst), ResultFailed);
        // No GetLevel line: the code is looked up after the set is allocated but before the walk
        // starts. By then maskByte has been copied, while the destination's fourCC has not yet
        // been cleared, as the checks below show.
        EXPECT_EQ(host.log, (std::vector<std::string>{"AllocateTextureSet 0 0 0 2 2 1"}));
        EXPECT_EQ(dst.set.maskByte, 3);
        EXPECT_EQ(dst.set.fourCC, 0xABCDu);
        EXPECT_EQ(dst.set.channelFormat, Channel8);
    }
}

TEST_F(CodecWalk, DecodeLevelCountZeroStillSetsTheFormat) {
    FakeTexture &src = host.NewSource(ChannelPacked, 0, 2, 2, 1, 0, KX_FOURCC('A', 'G', '2', ' '), Packed(4));
    FakeTexture &dst = host.NewTexture();
    dst.set.auxCode = 5;
    // With no levels the walk does nothing and succeeds, but the front end's own work still
    // happens: the set is allocated, its data type follows the source's format and auxCode is
    // cleared.
    EXPECT_EQ(Decode(src, dst), ResultOk);
    EXPECT_EQ(dst.set.dataType, WithAlpha);
    EXPECT_EQ(dst.set.auxCode, 0u);
    EXPECT_EQ(dst.set.levelCount, 0);
    EXPECT_EQ(host.log.size(), 1u);
}

// Null data: a face with something to decode fails after its allocation and
// before any byte of it is written; one with nothing to decode is fine. The
// running size is what sizes the allocations.
TEST_F(CodecWalk, DecodeFacesWithoutData) {
    struct Case {
        uint32_t width, height; // of the set; the level records say 9 x 9
        int32_t result, levelCount;
        std::vector<std::string> allocations;
    };
    // Level 0 of the 5 x 0 set has no pixels and passes without data. Halving then gives 2 x 1,
    // since 0 becomes 1, and level 1 fails because it does have pixels. The 0 x 3 set goes to 1 x
    // 1 in the same way. The 4 x 4 set has pixels at once and fails in level 0.
    const Case cases[] = {
        {5, 0, ResultFailed, 1, {"AllocateLevel 0 0: 5 0 0 0", "AllocateLevel 1 0: 2 1 0 0"}},
        {0, 3, ResultFailed, 1, {"AllocateLevel 0 0: 0 3 0 0", "AllocateLevel 1 0: 1 1 0 0"}},
        {4, 4, ResultFailed, 0, {"AllocateLevel 0 0: 4 4 0 0"}},
    };
    for (const Case &c : cases) {
        FakeTexture &src = host.NewTexture();
        src.Shape(0, c.width, c.height, 1, 3);
        src.set.fourCC = kG8;
        src.set.levelCount = 3;
        // Misleading sizes on purpose: a record without data must not be used for its size, so 9
        // may not show up in any allocation.
        for (int i = 0; i < 3; ++i) src.Level(i, 0)->width = src.Level(i, 0)->height = 9;
        FakeTexture &dst = host.NewTexture();
        host.log.clear();
        EXPECT_EQ(Decode(src, dst), c.result);
        EXPECT_EQ(dst.set.levelCount, c.levelCount);
        std::vector<std::string> allocations;
        for (const std::string &line : host.log)
            if (line.rfind("AllocateLevel", 0) == 0) allocations.push_back(line);
        EXPECT_EQ(allocations, c.allocations) << c.width << "x" << c.height;
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> bytes = dst.Bytes(i, 0);
            // A decoded G8 pixel has alpha 255, so even one written black pixel would show here.
            // all_of is also true for levels that were not allocated and have no bytes.
            EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST_F(CodecWalk, DecodeRunningSizeFollowsRecordsWithData) {
    FakeTexture &src = host.NewSource(ChannelPacked, 0, 5, 3, 1, 4, kG8, Packed(8));
    FakeTexture &dst = host.NewTexture();
    ASSERT_EQ(Decode(src, dst), ResultOk);
    std::vector<std::string> allocations;
    for (const std::string &line : host.log)
        if (line.rfind("AllocateLevel", 0) == 0) allocations.push_back(line);
    // Width and height stop at 1 independently: 3 rows become 1 at level 1 while the width is
    // still 2, and the last two levels are both 1 x 1.
    EXPECT_EQ(allocations, (std::vector<std::string>{"AllocateLevel 0 0: 5 3 0 0", "AllocateLevel 1 0: 2 1 0 0",
                                                     "AllocateLevel 2 0: 1 1 0 0", "AllocateLevel 3 0: 1 1 0 0"}));
}

// A level record with data is used at its own width and height in both
// directions, whatever the running size halved from the set's says: here the
// records are neither halvings of the set's 8 x 8 nor smaller level by level.
// Each level must give the bytes of a one-level texture of the record's size.
TEST_F(CodecWalk, RecordsWithDataUseTheirOwnSizes) {
    const uint32_t sizes[3][2] = {{6, 5}, {7, 2}, {1, 4}};
    for (bool decode : {true, false}) {
        const auto bytesOf = [decode](const TextureLevel &l) {
            return decode ? refhost::PackedBytes(l, 8) : Bgra8(l);
        };
        const ChannelFormat format = decode ? ChannelPacked : Channel8;
        FakeTexture &src = host.NewSource(format, 0, 8, 8, 1, 3, decode ? kG8 : 0, bytesOf);
        for (int i = 0; i < 3; ++i) {
            TextureLevel *level = src.Level(i, 0);
            level->width = sizes[i][0];
            level->height = sizes[i][1];
            // NewSource made the buffers for the sizes 8, 4 and 2, so each level needs a new one
            // that fits its changed record.
            uint8_t *bytes = src.Allocate(level, bytesOf(*level));
            // The i * 7 shifts the pattern, so that a level decoded from another level's data
            // gives different bytes.
            for (size_t k = 0; k < bytesOf(*level); ++k) bytes[k] = uint8_t(k * 53 + i * 7);
        }
        FakeTexture &dst = host.NewTexture();
        host.log.clear();
        ASSERT_EQ(decode ? Decode(src, dst) : Encode(src, dst), ResultOk);
        std::vector<std::string> allocations, want;
        for (const std::string &line : host.log)
            if (line.rfind("Allocate", 0) == 0 && line.rfind("AllocateTextureSet", 0) != 0)
                allocations.push_back(line);
        for (int i = 0; i < 3; ++i) {
            const std::string size = std::to_string(sizes[i][0]) + " " + std::to_string(sizes[i][1]);
            // The encode takes its default format G8, one byte a pixel, so the packed sizes are
            // 30, 14 and 4. These are compared before the single-level runs below add their own
            // lines to the log.
            want.push_back(decode ? "AllocateLevel " + std::to_string(i) + " 0: " + size + " 0 0"
                                  : "AllocatePackedLevel " + std::to_string(i) + " 0: " + size +
                                        " " + std::to_string(sizes[i][0] * sizes[i][1]));
        }
        EXPECT_EQ(allocations, want) << (decode ? "decode" : "encode");
        for (int i = 0; i < 3; ++i) {
            FakeTexture &alone = host.NewSource(format, 0, sizes[i][0], sizes[i][1], 1, 1,
                                                src.set.fourCC, bytesOf);
            const std::vector<uint8_t> data = src.Bytes(i, 0);
            std::copy(data.begin(), data.end(), static_cast<uint8_t *>(alone.Level(0, 0)->data));
            FakeTexture &out = host.NewTexture();
            ASSERT_EQ(decode ? Decode(alone, out) : Encode(alone, out), ResultOk);
            EXPECT_EQ(dst.Bytes(i, 0), out.Bytes(0, 0)) << (decode ? "decode" : "encode") << " level " << i;
        }
        EXPECT_TRUE(host.GuardsIntact());
    }
}

TEST_F(CodecWalk, DecodeSizesBeyondThirtyTwoBitsFailBeforeAllocation) {
    struct Case {
        uint32_t width, height, fourCC;
    };
    // 0x10000 squared is 2^32 pixels. A width of 0xFFFFFFFF in G1 is below 2^30 packed bytes in
    // two rows, but about 2^35 decoded. The last has 2^31 pixels, which is 2^32 bytes of G16
    // before decoding. Products kept in 32 bits would wrap and ask for a buffer that is far too
    // small.
    const Case cases[] = {{0x10000, 0x10000, kG8}, {0xFFFFFFFF, 2, kG1}, {0x8000, 0x10000, kG16}};
    for (const Case &c : cases) {
        FakeTexture &src = host.NewTexture();
        src.Shape(0, c.width, c.height, 1, 1);
        src.set.fourCC = c.fourCC;
        src.set.levelCount = 1;
        static uint8_t byte;
        src.Level(0, 0)->data = &byte; // never read
        FakeTexture &dst = host.NewTexture();
        host.log.clear();
        EXPECT_EQ(Decode(src, dst), ResultFailed);
        // Failing is not enough: a refusal by the allocator would give the same result, so the log
        // must show that it was not asked.
        EXPECT_EQ(Count(host.log, "AllocateLevel"), 0u) << c.width << "x" << c.height;
    }
}

// ---- Encoding ---------------------------------------------------------------

TEST_F(CodecWalk, EncodeFrontEndWithDefaults) {
    FakeTexture &src = host.NewSource(Channel8, 0, 3, 1, 1, 1, 0, Bgra8);
    src.set.maskByte = 0x77;
    // Bytes are in the order blue, green, red, alpha. Alpha is 0 throughout and has no effect on
    // the gray values, since G8 is opaque.
    uint8_t px[12] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}; // red, green, blue
    std::copy(px, px + 12, static_cast<uint8_t *>(src.Level(0, 0)->data));
    FakeTexture &dst = host.NewTexture();
    // Flags and auxCode start with junk because they are treated differently: encoding clears
    // flags but leaves auxCode alone, whereas decoding sets auxCode to 0.
    dst.set.flags = 0xFFFF;
    dst.set.auxCode = 0x55;
    ASSERT_EQ(Encode(src, dst), ResultOk);
    EXPECT_EQ(dst.set.fourCC, kG8);
    EXPECT_EQ(dst.set.flags, 0u);
    EXPECT_EQ(dst.set.auxCode, 0x55u);
    EXPECT_EQ(dst.set.maskByte, 0x77);
    EXPECT_EQ(dst.set.channelFormat, ChannelPacked);
    EXPECT_EQ(dst.set.dataType, Opaque);
    EXPECT_EQ(host.log.front(), "AllocateTextureSet 3 0 0 3 1 1");
    // One primary per pixel shows each weight alone: 78 for red, 155 for green and 20 for blue.
    // Exchanging the red and blue channels would swap the first and last values.
    EXPECT_EQ(dst.Bytes(0, 0), (std::vector<uint8_t>{78, 155, 20}));
}

TEST_F(CodecWalk, EncodeRefusalsLeaveEverythingUntouched) {
    CompressParams wrongSize = DefaultCompressParams;
    wrongSize.dwSize = 24;
    struct Case {
        const char *what;
        ChannelFormat channelFormat;
        uint32_t codec;
        bool options;
        CompressParams *params;
    };
    // One condition is broken per row while the rest stay valid, so each row tests its own check.
    // All of these come before AllocateTextureSet, so the log stays empty and the destination
    // keeps its marker fourCC.
    const Case cases[] = {
        {"Channel16 source", Channel16, FakeHost::kCodec, true, nullptr},
        {"packed source", ChannelPacked, FakeHost::kCodec, true, nullptr},
        {"other codec handle", Channel8, FakeHost::kCodec + 1, true, nullptr},
        {"codec handle 0", Channel8, 0, true, nullptr},
        {"no options", Channel8, FakeHost::kCodec, false, nullptr},
        {"dwSize 24", Channel8, FakeHost::kCodec, true, &wrongSize},
    };
    for (const Case &c : cases) {
        FakeTexture &src = host.NewSource(c.channelFormat, 0, 2, 2, 1, 1, 0, Bgra8);
        FakeTexture &dst = host.NewTexture();
        dst.set.fourCC = 0xDEAD;
        CompressOptions opts{c.params, "+FourCC A4"};
        host.log.clear();
        EXPECT_EQ(host.Compress(c.codec, &src.set, &dst.set, c.options ? &opts : nullptr), ResultFailed) << c.what;
        EXPECT_TRUE(host.log.empty()) << c.what;
        EXPECT_EQ(dst.set.fourCC, 0xDEADu) << c.what;
    }
    EXPECT_EQ(wrongSize.dwFourCC, kG8); // option text not applied
    host.Context().codecHandle = 0;     // not registered: no handle matches
    FakeTexture &src = host.NewSource(Channel8, 0, 2, 2, 1, 1, 0, Bgra8);
    FakeTexture &dst = host.NewTexture();
    EXPECT_EQ(Encode(src, dst, 0), ResultFailed);
    EXPECT_EQ(host.Compress(0, nullptr, &dst.set, &options), ResultFailed);
    EXPECT_EQ(host.Compress(0, &src.set, nullptr, &options), ResultFailed);
}

TEST_F(CodecWalk, EncodeOptionTextChangesTheCallersRecord) {
    struct Case {
        uint32_t recordFourCC;
        const char *text;
        int32_t result;
        uint32_t destinationFourCC;
    };
    // The key is matched without regard to case and may be followed by "=", but the value keeps
    // its case: "ag8" becomes 'ag8 ', which no format has. G16 can be decoded but not encoded,
    // whether it comes from the text or from the record. A key without a value gives four spaces.
    const Case cases[] = {
        {kG8, "+FourCC A4", ResultOk, kA4},
        {kG8, "+fourcc=ag8", ResultFailed, KX_FOURCC('a', 'g', '8', ' ')},
        {kG8, "+FourCC G16", ResultFailed, kG16},
        {kG16, nullptr, ResultFailed, kG16},
        {kG8, "+FourCC", ResultFailed, KX_FOURCC(' ', ' ', ' ', ' ')},
    };
    for (const Case &c : cases) {
        FakeTexture &src = host.NewSource(Channel8, 0, 2, 2, 1, 1, 0, Bgra8);
        FakeTexture &dst = host.NewTexture();
        CompressParams record = DefaultCompressParams;
        record.dwFourCC = c.recordFourCC;
        options = {&record, c.text};
        host.log.clear();
        EXPECT_EQ(Encode(src, dst), c.result) << (c.text ? c.text : "null");
        EXPECT_EQ(record.dwFourCC, c.destinationFourCC);
        // The requested code reaches the destination even when it is refused, because the set is
        // allocated and labelled before the format is checked.
        EXPECT_EQ(dst.set.fourCC, c.destinationFourCC);
        EXPECT_EQ(Count(host.log, "AllocateTextureSet"), 1u);
        EXPECT_EQ(dst.set.levelCount, c.result == ResultOk ? 1 : 0);
        // The single line is AllocateTextureSet; a refused format gets no level lookup.
        if (c.result != ResultOk) EXPECT_EQ(host.log.size(), 1u);
    }
    // A failing AllocateTextureSet: the option text is already in the record.
    host.Services().AllocateTextureSet = nullptr;
    CompressParams record = DefaultCompressParams;
    options = {&record, "+red 0.5"};
    FakeTexture &src = host.NewSource(Channel8, 0, 2, 2, 1, 1, 0, Bgra8);
    FakeTexture &dst = host.NewTexture();
    EXPECT_EQ(Encode(src, dst), ResultFailed);
    // 0.5 has an exact float form, so comparing for equality is sound.
    EXPECT_EQ(record.fWeightingRed, 0.5f);
}

TEST_F(CodecWalk, EncodeProgressPerRow) {
    struct Case {
        uint32_t height;
        std::vector<float> percents;
    };
    // The percentage is 100 * row / height with rows from 0, so it starts at 0 and stops short of
    // 100: the fourth of four rows reports 75. It starts again at each level. No rows means no
    // reports.
    const Case cases[] = {
        {4, {0.0f, 25.0f, 50.0f, 75.0f}},
        {3, {0.0f, float(100.0 / 3), float(200.0 / 3)}},
        {0, {}},
    };
    for (const Case &c : cases) {
        FakeTexture &src = host.NewSource(Channel8, 0, 2, c.height, 1, 2, 0, Bgra8);
        for (int i = 0; i < 2; ++i) { // both levels of the same height
            src.Level(i, 0)->height = c.height;
            // The halved height from NewSource has just been replaced, so the buffer must be made
            // again for the new number of rows.
            src.Allocate(src.Level(i, 0), Bgra8(*src.Level(i, 0)));
        }
        FakeTexture &dst = host.NewTexture();
        host.progress.clear();
        ASSERT_EQ(Encode(src, dst), ResultOk);
        std::vector<float> percents;
        for (size_t k = 0; k < host.progress.size(); ++k) {
            percents.push_back(host.progress[k].percent);
            // Reports come level by level, so the index divided by the rows per level is the
            // level: with three rows, 0 to 2 belong to level 0 and 3 to 5 to level 1. The max
            // keeps the divisor above zero should a level without rows report anything.
            EXPECT_EQ(host.progress[k].level, int32_t(k / std::max<size_t>(1, c.percents.size())));
            EXPECT_EQ(host.progress[k].levelCount, 2);
        }
        std::vector<float> want = c.percents;
        want.insert(want.end(), c.percents.begin(), c.percents.end());
        EXPECT_EQ(percents, want) << c.height;
    }
    host.Services().ReportProgress = nullptr; // skipped without effect
    FakeTexture &src = host.NewSource(Channel8, 0, 2, 4, 1, 1, 0, Bgra8);
    FakeTexture &dst = host.NewTexture();
    EXPECT_EQ(Encode(src, dst), ResultOk);
}

TEST_F(CodecWalk, EncodeWidthZeroAndMissingData) {
    struct Case {
        uint32_t width, height;
        bool data;
        int32_t result;
        std::string allocation;
        size_t progress;
    };
    // Progress follows rows, not pixels: a width of 0 still reports its three rows, a height of 0
    // reports none. AG8 takes two bytes a pixel, so 5 x 2 asks for 20. That case fails for lack of
    // data after the allocation but before its first row is reported.
    const Case cases[] = {
        {0, 3, false, ResultOk, "AllocatePackedLevel 0 0: 0 3 0", 3},
        {0, 3, true, ResultOk, "AllocatePackedLevel 0 0: 0 3 0", 3},
        {5, 0, false, ResultOk, "AllocatePackedLevel 0 0: 5 0 0", 0},
        {5, 2, false, ResultFailed, "AllocatePackedLevel 0 0: 5 2 20", 0},
    };
    for (const Case &c : cases) {
        FakeTexture &src = host.NewTexture();
        src.Shape(0, c.width, c.height, 1, 1);
        src.set.levelCount = 1;
        TextureLevel *level = src.Level(0, 0);
        level->width = c.width;
        level->height = c.height;
        if (c.data) src.Allocate(level, 0);
        FakeTexture &dst = host.NewTexture();
        host.log.clear();
        host.progress.clear();
        options = {nullptr, "+FourCC AG8"};
        EXPECT_EQ(Encode(src, dst), c.result);
        EXPECT_EQ(host.log.back(), c.allocation);
        EXPECT_EQ(host.progress.size(), c.progress);
    }
}

TEST_F(CodecWalk, EncodeSizesBeyondSignedThirtyTwoBitsFailBeforeAllocation) {
    struct Case {
        uint32_t width, height;
        const char *format;
        // True when the size passes the check and the allocation is asked for. It does not mean
        // that the encode succeeds, since the hook below refuses every allocation.
        bool ok;
    };
    // A zero for the other dimension keeps the total at 0 and so tests one limit alone. 0x7FFFFFF8
    // + 7 is 0x7FFFFFFF, the largest signed value. 16 * 0x07FFFFFF is 0x7FFFFFF0 and fits, one
    // pixel more gives 0x80000000. 0x8000 x 0x7FFF at four bytes a pixel is 0xFFFE0000, just under
    // 4 GiB.
    const Case cases[] = {
        {0x80000000u, 0, "+FourCC G1", false},     // width itself
        {0, 0x80000000u, "+FourCC G1", false},     // height itself
        {0x7FFFFFF8u, 0, "+FourCC G1", true},      // w + 7 just fits
        {0x7FFFFFF9u, 0, "+FourCC G1", false},     // w + 7 overflows
        {0x07FFFFFFu, 1, "+FourCC AG8", true},
        {0x08000000u, 1, "+FourCC AG8", false},    // 16 w overflows
        {0x8000, 0x7FFF, "+FourCC A8", true},
        {0x8000, 0x8000, "+FourCC A8", false},     // the Bgra8 source would be 4 GiB
        {0x10000, 0x10000, "+FourCC A1", false},
    };
    for (const Case &c : cases) {
        FakeTexture &src = host.NewTexture();
        src.Shape(0, c.width, c.height, 1, 1);
        src.set.levelCount = 1;
        src.Level(0, 0)->width = c.width;
        src.Level(0, 0)->height = c.height;
        host.failAllocation = [](int32_t, int32_t) { return true; }; // never touch the pixels
        FakeTexture &dst = host.NewTexture();
        host.log.clear();
        options = {nullptr, c.format};
        EXPECT_EQ(Encode(src, dst), ResultFailed);
        EXPECT_EQ(Count(host.log, "AllocatePackedLevel"), c.ok ? 1u : 0u) << c.width << "x" << c.height << c.format;
    }
}
