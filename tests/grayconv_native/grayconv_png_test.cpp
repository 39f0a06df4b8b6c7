// The PNG checks made before the platform's decoder sees a file: damaged
// chunks, CRCs, the zlib stream and its Adler-32 are refused with a message
// that names the chunk, by the native decoder in the same words (it inflates
// the image data once, as it reads it); the header alone is read without the
// image data.
#include "../grayconv/png_fixture.h"
#include "grayconv_allocation.h"
#include "pictures/image.h"
#include "formats/png.h"
#include "services/platform.h"

#include <gtest/gtest.h>

#include <string>

using namespace grayconv;
using grayconv_test::MakePng;
using grayconv_test::PutChunk;

namespace {

const std::vector<uint8_t> kGood = grayconv_test::PatternPng(16, 16);
constexpr size_t kIdat = 33; // after the signature and IHDR

std::vector<uint8_t> Cut(size_t bytes) { return {kGood.begin(), kGood.begin() + long(bytes)}; }

// The file with its IDAT replaced by `data` (CRC made right).
std::vector<uint8_t> WithImageData(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> file = Cut(kIdat);
    PutChunk(file, "IDAT", data);
    PutChunk(file, "IEND", {});
    return file;
}

TEST(GrayconvPng, DamagedFilesAreRefusedNamingTheFault) {
    std::vector<uint8_t> badIhdrCrc = kGood, badIdatCrc = kGood, badTextCrc = Cut(kIdat);
    badIhdrCrc[29] ^= 1;
    badIdatCrc[kGood.size() - 13] ^= 0x40; // the CRC of IDAT: the 4 bytes before IEND
    PutChunk(badTextCrc, "tEXt", {'a', 0, 'b'});
    badTextCrc.back() ^= 1;
    badTextCrc.insert(badTextCrc.end(), kGood.begin() + kIdat, kGood.end());

    // The zlib stream with its Adler-32 (its last four bytes) wrong, and a stream damaged inside.
    const std::vector<uint8_t> stream(kGood.begin() + kIdat + 8, kGood.end() - 16);
    std::vector<uint8_t> badAdler = stream, badDeflate = stream;
    badAdler.back() ^= 1;
    badDeflate[2] = 0xFF;
    badDeflate.resize(8);
    const std::vector<uint8_t> cutStream(stream.begin(), stream.begin() + long(stream.size() / 2));

    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        const char *reason;
    };
    std::vector<Case> cases = {
        {"empty", {}, "wrong signature"},
        {"half a signature", Cut(4), "wrong signature"},
        {"signature only", Cut(8), "ends at byte 8 without an IEND"},
        {"cut inside the IHDR chunk header", Cut(12), "ends inside the chunk header at byte 8"},
        {"cut inside the last chunk header", Cut(kGood.size() - 6), "ends inside the chunk header at byte"},
        {"cut inside IHDR", Cut(20), "the chunk 'IHDR' at byte 8 claims 13 bytes"},
        {"cut inside IDAT", Cut(60), "the chunk 'IDAT' at byte 33 claims"},
        {"no IEND", Cut(kGood.size() - 12), "without an IEND"},
        {"wrong CRC in IHDR", badIhdrCrc, "the chunk 'IHDR' at byte 8 has a wrong CRC"},
        {"wrong CRC in IDAT", badIdatCrc, "the chunk 'IDAT' at byte 33 has a wrong CRC"},
        {"wrong Adler-32", WithImageData(badAdler), "incorrect data check"},
        {"damaged zlib stream", WithImageData(badDeflate), "the image data is damaged (IDAT at byte 33"},
        {"zlib stream cut short", WithImageData(cutStream), "cut short"},
        {"no image data", [] { auto f = Cut(kIdat); PutChunk(f, "IEND", {}); return f; }(), "no image data"},
    };
    // Whole streams of more and of fewer filtered rows than the header's 16 x 16 needs.
    const std::vector<uint8_t> rows(16 * (1 + 16 * 4), 0);
    std::vector<uint8_t> moreRows = rows, fewerRows(rows.begin(), rows.end() - 65);
    moreRows.resize(rows.size() + 65, 0);
    cases.push_back({"more image data than the header's", WithImageData(grayconv_test::Deflate(moreRows)), "holds more than the header's"});
    cases.push_back({"less image data than the header's", WithImageData(grayconv_test::Deflate(fewerRows)), "needs 1040"});
    // A damaged stream before an IEND with a wrong CRC: the first fault is named.
    std::vector<uint8_t> twoFaults = WithImageData(badDeflate);
    twoFaults.back() ^= 1;
    cases.push_back({"damaged stream, then a wrong CRC in IEND", twoFaults, "the image data is damaged (IDAT at byte 33"});
    // The native decoder inflates the image data itself: it refuses with the same words.
    auto refusal = [](const std::vector<uint8_t> &file, bool decode) -> std::string {
        try {
            if (decode) DecodePicture(file, FileKind::Png);
            else CheckPng(file);
        } catch (const Failure &e) {
            return e.what();
        }
        return "accepted";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string checked = refusal(c.file, false);
        EXPECT_NE(checked.find(c.reason), std::string::npos) << checked;
        EXPECT_EQ(refusal(c.file, true), checked);
    }
    // Ancillary chunks may carry a wrong CRC, as decoders allow, and bytes may
    // follow the end of the stream: read as the good file is.
    std::vector<uint8_t> tail = stream;
    tail.insert(tail.end(), {0, 0, 0});
    const auto pixels = [](const std::vector<uint8_t> &file) { return DecodePicture(file, FileKind::Png).levels[0][0].bytes; };
    for (const auto &file : {badTextCrc, WithImageData(tail), kGood}) {
        EXPECT_NO_THROW(CheckPng(file));
        EXPECT_EQ(pixels(file), pixels(kGood));
    }
}

// Once a crash: a corrupt zlib stream in a 69-byte file.
TEST(GrayconvPng, CorruptStreamOf69BytesIsRefused) {
    std::vector<uint8_t> file = Cut(kIdat);
    PutChunk(file, "IDAT", {0x78, 0x9C, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    PutChunk(file, "IEND", {});
    ASSERT_EQ(file.size(), 69u);
    EXPECT_THROW(CheckPng(file), Failure);
}

// The header alone: a huge picture's size is known without inflating anything.
TEST(GrayconvPng, HeaderIsReadWithoutTheImageData) {
    const std::vector<uint8_t> big = MakePng(4, 16, 11580, 1, 2, [](size_t, int) { return 0; });
    std::vector<uint8_t> file(big.begin(), big.begin() + 8);
    file.insert(file.end(), big.begin() + 8, big.begin() + 8 + 25); // IHDR only
    file[8 + 8 + 6] = 0x2D, file[8 + 8 + 7] = 0x3C;                // height 11580
    grayconv_test::ResetLargestAllocation();
    const PngHeader header = ReadPngHeader(file);
    EXPECT_LT(grayconv_test::LargestAllocation(), 4096u);
    EXPECT_EQ(header.width, 11580u);
    EXPECT_EQ(header.height, 11580u);
    EXPECT_EQ(header.bitDepth, 16);
    EXPECT_TRUE(header.HasAlpha());
}

// The writer's files pass the checks, with the right header and big-endian samples.
TEST(GrayconvPng, WriterGivesValidFiles) {
    const Surface level{3, 2, {10, 10, 10, 200, 20, 20, 20, 0, 30, 30, 30, 255, 40, 40, 40, 1, 50, 50, 50, 2, 60, 60, 60, 3}};
    const Surface wide{1, 1, {0x2C, 0x01, 0x2C, 0x01, 0x2C, 0x01, 0xFF, 0xFF}};
    const struct {
        const Surface *level;
        PixelLayout layout;
        uint8_t depth, colorType;
    } cases[] = {{&level, PixelLayout::GrayAlpha8, 8, 4}, {&wide, PixelLayout::Gray16, 16, 0},
                 {&wide, PixelLayout::Rgb16, 16, 2}, {&wide, PixelLayout::Rgba16, 16, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(LayoutName(c.layout));
        const std::vector<uint8_t> file = WritePng(*c.level, c.layout);
        const PngHeader header = CheckPng(file);
        EXPECT_EQ(header.width, c.level->width);
        EXPECT_EQ(header.colorType, c.colorType);
        EXPECT_EQ(header.bitDepth, c.depth);
    }
    const std::vector<uint8_t> gray16 = WritePng(wide, PixelLayout::Gray16);
    const std::vector<uint8_t> expected = grayconv_test::MakePng(0, 16, 1, 1, 1, [](size_t, int) { return 300; });
    EXPECT_EQ(gray16, expected);
    EXPECT_THROW(WritePng(level, PixelLayout::Bgra8), Failure);
}

} // namespace
