// PNG reading: every colour type at 8 and 16 bits becomes the right Bgra8
// pixels; damaged and oversized files are refused.
#include "grayconv_allocation.h"
#include "image.h"
#include "png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using namespace grayconv;

namespace {

void PutBE32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    PutBE32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// A PNG of any colour type and depth, written independently of the reader.
// sample(pixel, channel) gives each stored value.
template <typename Sample>
std::vector<uint8_t> MakePng(uint8_t colorType, uint8_t depth, uint32_t w, uint32_t h, int channels, Sample sample) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint16_t v = uint16_t(sample(y * w + x, c));
                if (depth == 16) raw.push_back(uint8_t(v >> 8));
                raw.push_back(uint8_t(v));
            }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    std::vector<uint8_t> header;
    PutBE32(header, w);
    PutBE32(header, h);
    header.insert(header.end(), {depth, colorType, 0, 0, 0});
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

// The 8-bit value of a sample; at 16 bits the high byte, with a low byte that a
// reader taking the wrong byte would show.
uint8_t Value(size_t pixel, int channel) { return uint8_t(pixel * 29 + size_t(channel) * 71 + 5); }
uint16_t Stored(size_t pixel, int channel, uint8_t depth) {
    const uint8_t v = Value(pixel, channel);
    return depth == 16 ? uint16_t(v << 8 | uint8_t(~v)) : uint16_t(v);
}

TEST(GrayconvPng, EveryColourTypeAndDepthReadsAsBgra8) {
    struct Case {
        const char *name;
        uint8_t colorType;
        int channels;
        bool alpha;
    };
    const Case cases[] = {
        {"gray", 0, 1, false}, {"gray+alpha", 4, 2, true}, {"RGB", 2, 3, false}, {"RGBA", 6, 4, true}};
    const uint32_t w = 3, h = 2;
    for (const Case &c : cases)
        for (const uint8_t depth : {uint8_t(8), uint8_t(16)}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(depth) + " bits");
            const Image image =
                ReadPng(MakePng(c.colorType, depth, w, h, c.channels, [&](size_t p, int ch) { return Stored(p, ch, depth); }));
            ASSERT_EQ(image.width, w);
            ASSERT_EQ(image.height, h);
            EXPECT_EQ(image.channelFormat, Channel8);
            EXPECT_EQ(image.dataType, c.alpha ? WithAlpha : Opaque);
            ASSERT_EQ(image.LevelCount(), 1);
            std::vector<uint8_t> expected;
            for (size_t p = 0; p < w * h; ++p) {
                const bool gray = c.channels <= 2;
                const uint8_t r = Value(p, 0), g = Value(p, gray ? 0 : 1), b = Value(p, gray ? 0 : 2);
                const uint8_t a = c.alpha ? Value(p, c.channels - 1) : 255;
                expected.insert(expected.end(), {b, g, r, a});
            }
            EXPECT_EQ(image.levels[0][0].bytes, expected);
        }
}

// Legal, and once undefined behaviour in the decoder: an IDAT chunk of no bytes before the data.
TEST(GrayconvPng, EmptyIdatChunksAreSkipped) {
    const std::vector<uint8_t> good = MakePng(2, 8, 3, 2, 3, [](size_t p, int c) { return Value(p, c); });
    std::vector<uint8_t> file(good.begin(), good.begin() + 33); // signature and IHDR
    PutChunk(file, "IDAT", {});
    file.insert(file.end(), good.begin() + 33, good.end());
    PutChunk(file, "IDAT", {});
    EXPECT_EQ(ReadPng(file).levels[0][0].bytes, ReadPng(good).levels[0][0].bytes);
}

TEST(GrayconvPng, DamagedAndOversizedFilesAreRefused) {
    const std::vector<uint8_t> good = MakePng(6, 8, 16, 16, 4, [](size_t p, int c) { return Value(p, c); });
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        const char *reason;
    };
    std::vector<Case> cases = {
        {"empty", {}, "wrong signature"},
        {"half a signature", {good.begin(), good.begin() + 4}, "wrong signature"},
        {"signature only", {good.begin(), good.begin() + 8}, "unreadable PNG"},
        {"cut inside IHDR", {good.begin(), good.begin() + 20}, "unreadable PNG"},
        {"cut inside IDAT", {good.begin(), good.begin() + 60}, "unreadable PNG: truncated (the chunk 'IDAT' at byte 33 claims"},
        {"no IEND, IDAT cut short", {good.begin(), good.end() - 20}, "unreadable PNG"},
        {"16384 x 16384, 1 GiB as Bgra8", MakePng(0, 8, 16384, 16384, 0, [](size_t, int) { return 0; }), "pixel memory limit"},
    };
    // A chunk claiming 1 GiB in a small file: refused before the decoder sizes a buffer for it.
    std::vector<uint8_t> claims(good.begin(), good.begin() + 33);
    claims.insert(claims.end(), {0x40, 0, 0, 0, 'I', 'D', 'A', 'T', 'a', 'b'});
    cases.push_back({"chunk claims 1 GiB", claims, "the chunk 'IDAT' at byte 33 claims 1073741824 bytes, 2 follow"});
    // Claims a large picture but holds one empty row: refused by the decoder, not run into.
    cases.push_back({"claims 4096 x 4096", MakePng(0, 8, 4096, 4096, 0, [](size_t, int) { return 0; }), "unreadable PNG"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grayconv_test::ResetLargestAllocation();
        try {
            ReadPng(c.file);
            ADD_FAILURE() << "read";
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        if (std::string(c.reason) == "pixel memory limit") {
            EXPECT_LT(grayconv_test::LargestAllocation(), 4096u);
        }
    }
}

TEST(GrayconvPng, WrittenLevelsReadBack) {
    Surface s{3, 2, {}};
    for (size_t i = 0; i < 24; ++i) s.bytes.push_back(uint8_t(i * 11));
    EXPECT_EQ(ReadPng(WritePng8(s)).levels[0][0].bytes, s.bytes);

    // 16 bits: gray when the colours agree and alpha is full, RGBA otherwise; read back to the high bytes.
    Surface wide{2, 1, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x40, 0x00, 0x20, 0x00, 0x10}};
    const std::vector<uint8_t> rgba = WritePng16(wide);
    EXPECT_EQ(rgba[25], 6); // colour type in IHDR
    EXPECT_EQ(ReadPng(rgba).levels[0][0].bytes, (std::vector<uint8_t>{0x12, 0x12, 0x12, 0xFF, 0x80, 0x40, 0x20, 0x10}));
    wide.bytes.resize(8);
    wide.width = 1;
    const std::vector<uint8_t> gray = WritePng16(wide);
    EXPECT_EQ(gray[25], 0);
    EXPECT_EQ(ReadPng(gray).levels[0][0].bytes, (std::vector<uint8_t>{0x12, 0x12, 0x12, 0xFF}));
}

} // namespace
