// The picture layer on the platform's imaging codecs: every PNG colour type
// and depth reads into the right Bgra8 or Bgra16 pixels, damaged and oversized
// files are refused with their reason, and every layout the writers choose
// reads back exactly.
#include "pictures/image.h"
#include "formats/file_kind.h"
#include "services/platform.h"
#include "formats/png.h"
#include "png_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace grayconv;
using grayconv_test::MakePng;

namespace {

// A sample; at 16 bits with a low byte that a reader dropping it would show.
uint16_t Stored(size_t pixel, int channel, uint8_t depth) {
    // PatternValue of pixel 0, channel 0 is 5, which is stored as 5 at 8 bits and as 0x05FA at 16
    // bits.
    const uint8_t v = grayconv_test::PatternValue(pixel, channel);
    return depth == 16 ? uint16_t(v << 8 | uint8_t(~v)) : uint16_t(v);
}

// MakePng encodes the samples without grayconv's own writers, so the expected pixels are worked
// out from Stored and a fault shared by reader and writer cannot cancel itself out.
TEST(GrayconvPicture, EveryPngColourTypeAndDepthReads) {
    struct Case {
        const char *name;
        uint8_t colorType;
        int channels;
        bool alpha;
    };
    const Case cases[] = {
        {"gray", 0, 1, false}, {"gray+alpha", 4, 2, true}, {"RGB", 2, 3, false}, {"RGBA", 6, 4, true}};
    // The sides differ, so a reader that swaps width and height fails the size checks.
    const uint32_t w = 3, h = 2;
    for (const Case &c : cases)
        for (const uint8_t depth : {uint8_t(8), uint8_t(16)}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(depth) + " bits");
            const Image image = DecodePicture(
                MakePng(c.colorType, depth, w, h, c.channels, [&](size_t p, int ch) { return Stored(p, ch, depth); }),
                FileKind::Png);
            ASSERT_EQ(image.width, w);
            ASSERT_EQ(image.height, h);
            EXPECT_EQ(image.channelFormat, depth == 16 ? Channel16 : Channel8);
            EXPECT_EQ(image.dataType, c.alpha ? WithAlpha : Opaque);
            ASSERT_EQ(image.LevelCount(), 1);
            // Blue, green, red, alpha of every pixel; 16-bit words little-endian.
            std::vector<uint8_t> expected;
            for (size_t p = 0; p < w * h; ++p) {
                const bool gray = c.channels <= 2;
                // For each output position in blue, green, red, alpha order, the PNG channel it
                // comes from. PNG stores red first, so blue is channel 2 of RGB; gray feeds
                // channel 0 to all three colours. Alpha is the last channel, 1 for gray+alpha and
                // 3 for RGBA, and the entry goes unused when the type has no alpha.
                const int from[4] = {gray ? 0 : 2, gray ? 0 : 1, 0, c.channels - 1};
                for (int k = 0; k < 4; ++k) {
                    // A type without alpha must read as fully opaque: 0xFFFF gives two 0xFF bytes
                    // at 16 bits and is cut to one 0xFF at 8.
                    const uint16_t v = k == 3 && !c.alpha ? 0xFFFF : Stored(p, from[k], depth);
                    // The low byte goes first, so 0x05FA, which the PNG holds as 05 FA, is
                    // expected as FA 05.
                    if (depth == 16) expected.push_back(uint8_t(v));
                    expected.push_back(uint8_t(v >> (depth == 16 ? 8 : 0)));
                }
            }
            // Comparing whole vectors also fixes the length: rows follow each other with no
            // padding.
            EXPECT_EQ(image.levels[0][0].bytes, expected);
        }
}

// A BMP with a 40-byte header of the given width, height and bits a pixel;
// pixelBytes of data (by default as many as the header needs).
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, int64_t pixelBytes = -1) {
    // BMP rows are padded to a multiple of four bytes: 16 pixels of 24 bits are 384 bits, (384 +
    // 31) / 32 = 12 words, 48 bytes.
    const uint32_t row = (uint32_t(std::abs(width)) * bits + 31) / 32 * 4;
    const size_t data = pixelBytes >= 0 ? size_t(pixelBytes) : size_t(row) * uint32_t(std::abs(height));
    // The 54 bytes are the 14-byte file header and the 40-byte info header. The puts below
    // overwrite all of them, so 0x5A stays only in the pixel data.
    std::vector<uint8_t> f(54 + data, 0x5A);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    // The size field gives the real length of the file, even when pixelBytes makes the data
    // shorter than the header needs.
    put(2, uint32_t(f.size()), 4);
    put(6, 0, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    // The cast keeps the two's complement bits, so a width of -24 is written as 0xFFFFFFE8.
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, 0, 4);
    // This size follows from the claimed dimensions and not from the data present: Bmp(16, 16, 24,
    // 20) claims 768 bytes and holds 20.
    put(34, uint32_t(row) * uint32_t(std::abs(height)), 4);
    for (size_t at : {38u, 42u, 46u, 50u}) put(at, 0, 4);
    return f;
}

TEST(GrayconvPicture, DamagedAndOversizedFilesAreRefused) {
    // The signature takes 8 bytes and the IHDR chunk 25, so IDAT starts at byte 33, and a cut at
    // 60 leaves 27 bytes of that chunk.
    const std::vector<uint8_t> good = grayconv_test::PatternPng(16, 16);
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        FileKind kind;
        // A part of the expected message, specific enough to show that the file was refused for
        // this fault and not for another.
        const char *reason;
    } cases[] = {
        {"PNG cut inside IDAT", {good.begin(), good.begin() + 60}, FileKind::Png, "the chunk 'IDAT' at byte 33 claims"},
        {"PNG of 16384 x 16384, 1 GiB as Bgra8", grayconv_test::ClaimingPng(0, 8, 16384, 16384), FileKind::Png,
         "pixel memory limit"},
        {"16-bit PNG of 8192 x 8193, 512 MiB as Bgra16", grayconv_test::ClaimingPng(0, 16, 8192, 8193), FileKind::Png,
         "pixel memory limit"},
        {"PNG claiming 4096 x 4096, holding one row", grayconv_test::ClaimingPng(0, 8, 4096, 4096), FileKind::Png,
         "holds 2 bytes, the header's 4096 x 4096 needs 16781312"},
        {"JPEG without a frame header", {0xFF, 0xD8, 0xFF, 0xD9}, FileKind::Jpeg, "no frame header"},
        {"JPEG of 65535 x 65535", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, FileKind::Jpeg,
         "pixel memory limit"},
        {"BMP cut in its header", {'B', 'M', 0, 0}, FileKind::Bmp, "truncated inside the header"},
        {"TIFF with nothing after the signature", {'I', 'I', '*', 0}, FileKind::Tiff, "cannot read this TIFF file"},
        {"BMP of width -24", Bmp(-24, 2, 24), FileKind::Bmp, "damaged BMP header: a width of -24 pixels"},
        {"BMP of 7 bits a pixel", Bmp(2, 2, 7), FileKind::Bmp, "cannot convert the BMP file's pixels to 32-bit BGRA: its pixel layout is not one"},
        {"BMP cut inside its pixels", Bmp(16, 16, 24, 20), FileKind::Bmp, "unreadable BMP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Returning at all is the failure here; an exception other than Failure leaves the
            // loop and fails the test.
            DecodePicture(c.file, c.kind);
            ADD_FAILURE() << "read";
        } catch (const Failure &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // Words, not the platform's codes or names it lacks.
            EXPECT_EQ(std::string(e.what()).find("0x"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("unnamed"), std::string::npos) << e.what();
        }
    }
}

// Random damage to a picture of every kind the platform reads: refused, or a picture of its size.
TEST(GrayconvPicture, DamagedPicturesNeverCrash) {
    std::vector<uint8_t> bytes(21 * 13 * 4);
    // Every alpha byte is 255 because the BMP writer refuses a picture with transparency, and all
    // three seeds come from this one surface.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 4 == 3 ? 255 : uint8_t(i * 7);
    const Surface pattern{21, 13, bytes};
    const std::pair<FileKind, std::vector<uint8_t>> seeds[] = {
        {FileKind::Png, WritePicture(pattern, Channel8, OutputKind::Png).bytes},
        {FileKind::Tiff, WritePicture(pattern, Channel8, OutputKind::Tiff).bytes},
        {FileKind::Bmp, WritePicture(pattern, Channel8, OutputKind::Bmp).bytes},
    };
    // The fixed seed makes every run damage the same bytes, so a reported case number can be
    // reproduced.
    std::mt19937 random(5);
    for (const auto &[kind, seed] : seeds)
        for (size_t n = 0; n < 150; ++n) {
            std::vector<uint8_t> file = seed;
            // Odd cases are also cut short, to between 9 bytes and one less than the full size,
            // which leaves room for the damage below.
            if (n % 2) file.resize(9 + random() % (file.size() - 9));
            // Offsets start at 4, so the first four bytes stay intact and the file still begins
            // like its kind. The XOR value lies in 1 to 255 and so changes the byte it hits,
            // though two hits on one offset can cancel out. C++17 evaluates the right side first,
            // which keeps the order of the two draws fixed.
            for (int k = 0; k < 3; ++k) file[4 + random() % (file.size() - 4)] ^= uint8_t(1 + random() % 255);
            try {
                const Image image = DecodePicture(file, kind);
                // Damage may change the dimensions, so the buffer is held to the size the image
                // itself reports, at four bytes a pixel.
                EXPECT_EQ(image.levels[0][0].bytes.size(), size_t(image.width) * image.height * 4);
            } catch (const Failure &) {
            } catch (const std::exception &e) {
                ADD_FAILURE() << FileKindName(kind) << " case " << n << ": " << e.what();
            }
        }
}

// Each writer picks the smallest exact layout its encoder takes, and the file reads back to the same pixels.
TEST(GrayconvPicture, WrittenLevelsReadBackExactly) {
    // Makes a 5 x 3 surface whose content alone, gray or coloured, opaque or not, should decide
    // the layout a writer picks.
    auto level = [](ChannelFormat format, bool gray, bool opaque) {
        const size_t channel = format == Channel16 ? 2 : 1;
        Surface s{5, 3, std::vector<uint8_t>(5 * 3 * 4 * channel)};
        for (size_t i = 0; i < s.bytes.size(); ++i) {
            const size_t c = (i / channel) % 4;
            // For gray, the index is the pixel number times the bytes a channel, plus the byte
            // within the sample, so blue, green and red agree. At 16 bits, bytes 8, 10 and 12 of
            // pixel 1 all use index 2 and get 2 * 37 + 11 = 85, and their high bytes use index 3
            // and get 122. Alpha that isn't opaque uses the plain byte index and so varies from
            // pixel to pixel.
            s.bytes[i] = c == 3 && opaque ? 0xFF : uint8_t((gray && c < 3 ? i / (4 * channel) * channel + i % channel : i) * 37 + 11);
        }
        return s;
    };
    struct Case {
        const char *name;
        ChannelFormat format;
        bool gray, opaque;
        OutputKind kind;
        PixelLayout layout;
    } cases[] = {
        {"gray PNG", Channel8, true, true, OutputKind::Png, PixelLayout::Gray8},
        {"gray + alpha PNG", Channel8, true, false, OutputKind::Png, PixelLayout::GrayAlpha8},
        {"RGB PNG", Channel8, false, true, OutputKind::Png, PixelLayout::Bgr8},
        {"RGBA PNG", Channel8, false, false, OutputKind::Png, PixelLayout::Bgra8},
        {"16-bit gray PNG", Channel16, true, true, OutputKind::Png, PixelLayout::Gray16},
        {"16-bit RGBA PNG", Channel16, false, false, OutputKind::Png, PixelLayout::Rgba16},
        {"gray TIFF", Channel8, true, true, OutputKind::Tiff, PixelLayout::Gray8},
        {"gray + alpha TIFF, as RGBA", Channel8, true, false, OutputKind::Tiff, PixelLayout::Bgra8},
        {"16-bit RGBA TIFF", Channel16, false, false, OutputKind::Tiff, PixelLayout::Rgba16},
        {"16-bit gray TIFF", Channel16, true, true, OutputKind::Tiff, PixelLayout::Gray16},
        {"gray BMP, 8-bit gray palette", Channel8, true, true, OutputKind::Bmp, PixelLayout::Gray8},
        {"RGB BMP", Channel8, false, true, OutputKind::Bmp, PixelLayout::Bgr8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Surface s = level(c.format, c.gray, c.opaque);
        const WrittenPicture written = WritePicture(s, c.format, c.kind);
        // The layout is checked apart from the pixels, since a larger layout would read back
        // exactly too.
        EXPECT_EQ(written.layout, c.layout) << LayoutName(written.layout);
        const FileKind kind = c.kind == OutputKind::Png ? FileKind::Png : c.kind == OutputKind::Tiff ? FileKind::Tiff : FileKind::Bmp;
        const Image back = DecodePicture(written.bytes, kind);
        EXPECT_EQ(back.channelFormat, c.format);
        // Whatever layout the file holds, reading expands it to four channels again, so the bytes
        // compare directly with the source surface.
        EXPECT_EQ(back.levels[0][0].bytes, s.bytes);
    }
    // BMP holds neither 16 bits nor (through the platform's encoder) alpha.
    EXPECT_THROW(WritePicture(level(Channel16, true, true), Channel16, OutputKind::Bmp), Failure);
    // The surface above is opaque gray, so only its depth can be refused; this one has 8 bits, so
    // only its alpha can.
    EXPECT_THROW(WritePicture(level(Channel8, false, false), Channel8, OutputKind::Bmp), Failure);
}

} // namespace
