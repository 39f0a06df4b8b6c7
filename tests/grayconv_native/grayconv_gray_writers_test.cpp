// The gray BMP and TIFF writers: where each reader looks for the pixels, and
// the pixels it finds there.
#include "formats/gray_writers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace grayconv;

namespace {

uint32_t Le32(const std::vector<uint8_t> &f, size_t at) {
    uint32_t v;
    std::memcpy(&v, &f[at], 4);
    return v;
}
uint16_t Le16(const std::vector<uint8_t> &f, size_t at) { return uint16_t(f[at] | f[at + 1] << 8); }

// A Bgra8 level of the given gray values (Bgra16 when wide: each value a word).
Surface GrayLevel(uint32_t w, uint32_t h, const std::vector<uint16_t> &values, bool wide) {
    Surface s{w, h, {}};
    for (uint16_t v : values)
        for (int c = 0; c < 4; ++c) {
            const uint16_t sample = c == 3 ? 0xFFFF : v;
            s.bytes.push_back(uint8_t(sample));
            if (wide) s.bytes.push_back(uint8_t(sample >> 8));
        }
    return s;
}

// Rows bottom up, each padded to 4 bytes; a 256-entry gray palette; the file size the header gives.
TEST(GrayconvGrayWriters, Gray8BmpRowsAndPalette) {
    const std::vector<uint8_t> f = WriteBmp(GrayLevel(3, 2, {1, 2, 3, 4, 5, 6}, false), PixelLayout::Gray8);
    ASSERT_EQ(f.size(), 14u + 40 + 1024 + 2 * 4);
    EXPECT_EQ(Le32(f, 2), f.size());
    EXPECT_EQ(Le32(f, 10), 14u + 40 + 1024);
    EXPECT_EQ(Le16(f, 28), 8u);                   // bits an index
    EXPECT_EQ(Le32(f, 14 + 40 + 4 * 200), 0x00C8C8C8u); // palette entry 200
    EXPECT_EQ(std::vector<uint8_t>(f.end() - 8, f.end()), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

// One strip of little-endian words, where StripOffsets points.
TEST(GrayconvGrayWriters, Gray16TiffStrip) {
    const std::vector<uint8_t> f = WriteGray16Tiff(GrayLevel(2, 2, {0x0102, 0xA0B0, 0xFFFF, 0x0007}, true));
    ASSERT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 4), (std::vector<uint8_t>{'I', 'I', 42, 0}));
    const uint32_t ifd = Le32(f, 4);
    uint32_t offset = 0, bytes = 0, bits = 0;
    for (uint16_t i = 0; i < Le16(f, ifd); ++i) {
        const size_t entry = ifd + 2 + 12u * i;
        const uint16_t tag = Le16(f, entry);
        if (tag == 273) offset = Le32(f, entry + 8);
        if (tag == 279) bytes = Le32(f, entry + 8);
        if (tag == 258) bits = Le16(f, entry + 8);
    }
    EXPECT_EQ(bits, 16u);
    ASSERT_EQ(bytes, 8u);
    ASSERT_EQ(offset + bytes, f.size());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + offset, f.end()),
              (std::vector<uint8_t>{0x02, 0x01, 0xB0, 0xA0, 0xFF, 0xFF, 0x07, 0x00}));
}

} // namespace
