/*
 * Builds whole TIFF and BMP files in memory from one picture level. Both writers first work out
 * the final size in 64 bits and refuse what the formats' 32-bit fields cannot hold, then append
 * the header fields in file order through Put16 and Put32 and take the pixel bytes from
 * RowsInLayout. The data offset is computed before the first byte is appended, so a change to any
 * header part has to be matched there.
 */
#include "formats/gray_writers.h"

namespace grayconv {

namespace {

// Appends the low 16 bits, low byte first whatever the host's byte order; higher bits are dropped
// silently.
void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// TIFF field types.
enum : uint16_t { kShort = 3, kLong = 4 };

} // namespace

std::vector<uint8_t> WriteGray16Tiff(const Surface &level) {
    const uint64_t pixelBytes = uint64_t(level.width) * level.height * 2;
    // The 256 bytes held back leave room for header and directory, so that dataOffset + pixelBytes
    // also fits 32 bits.
    if (pixelBytes > UINT32_MAX - 256) throw Failure("the level is too large for a TIFF file");
    // Tags in ascending order, as readers require; the pixels follow the directory.
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } kTags[] = {
        {256, kLong, level.width},            // ImageWidth
        {257, kLong, level.height},           // ImageLength
        {258, kShort, 16},                    // BitsPerSample
        {259, kShort, 1},                     // Compression: none
        {262, kShort, 1},                     // PhotometricInterpretation: black is zero
        {273, kLong, 0},                      // StripOffsets, set below
        {277, kShort, 1},                     // SamplesPerPixel
        {278, kLong, level.height},           // RowsPerStrip: one strip
        {279, kLong, uint32_t(pixelBytes)},   // StripByteCounts
        {284, kShort, 1},                     // PlanarConfiguration: contiguous
    };
    const uint32_t count = uint32_t(sizeof kTags / sizeof kTags[0]);
    // Header, entry count, 12 bytes per tag and the link to the next directory: 134 bytes for the
    // ten tags above.
    const uint32_t dataOffset = 8 + 2 + 12 * count + 4;
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    out.reserve(size_t(dataOffset + pixelBytes));
    Put32(out, 8);
    Put16(out, count);
    for (const auto &t : kTags) {
        Put16(out, t.tag);
        Put16(out, t.type);
        Put32(out, 1);
        const uint32_t value = t.tag == 273 ? dataOffset : t.value;
        // A SHORT sits in the first two bytes of the value field.
        if (t.type == kShort) {
            Put16(out, value);
            Put16(out, 0);
        } else {
            Put32(out, value);
        }
    }
    Put32(out, 0); // no next directory
    const std::vector<uint8_t> words = RowsInLayout(level, PixelLayout::Gray16, 0, level.height);
    out.insert(out.end(), words.begin(), words.end());
    return out;
}

std::vector<uint8_t> WriteBmp(const Surface &level, PixelLayout layout) {
    // Wine's 24-bit encoder gives no resolution; the gray palette files keep 72 dpi.
    const bool gray = layout == PixelLayout::Gray8;
    if (!gray && layout != PixelLayout::Bgr8) throw Failure(std::string("the BMP writer has no ") + LayoutName(layout) + " layout");
    const uint32_t bytesPerPixel = BytesPerPixel(layout), paletteBytes = gray ? 256 * 4 : 0;
    const uint32_t pixelsPerMeter = gray ? 2835 : 0, colours = gray ? 256 : 0;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of Bgr8 take 15 bytes and are stored as
    // 16.
    const uint64_t rowBytes = (uint64_t(level.width) * bytesPerPixel + 3) / 4 * 4;
    const uint32_t dataOffset = 14 + 40 + paletteBytes;
    const uint64_t fileBytes = dataOffset + rowBytes * level.height;
    // With both sides within INT32_MAX the 64-bit product cannot wrap for these two layouts, so
    // fileBytes is exact once the first two tests pass.
    if (level.width > INT32_MAX || level.height > INT32_MAX || fileBytes > UINT32_MAX)
        throw Failure("the level is too large for a BMP file");
    std::vector<uint8_t> out = {'B', 'M'};
    out.reserve(size_t(fileBytes));
    Put32(out, uint32_t(fileBytes));
    Put32(out, 0); // reserved
    Put32(out, dataOffset);
    // BITMAPINFOHEADER, uncompressed; a palette's entries are all used.
    for (uint32_t v : {40u, level.width, level.height}) Put32(out, v);
    Put16(out, 1);
    Put16(out, uint16_t(bytesPerPixel * 8));
    for (uint32_t v : {0u, uint32_t(fileBytes - dataOffset), pixelsPerMeter, pixelsPerMeter, colours, colours}) Put32(out, v);
    // Entry 128 becomes 0x00808080: equal blue, green and red, then a zero byte. Bgr8 has no
    // colours and skips the loop.
    for (uint32_t i = 0; i < colours; ++i) Put32(out, i * 0x010101u);
    const size_t padding = size_t(rowBytes - uint64_t(level.width) * bytesPerPixel);
    // The test comes before the decrement, so the unsigned counter ends at row 0 without wrapping,
    // and a height of 0 writes no rows.
    for (uint32_t y = level.height; y-- > 0;) {
        const std::vector<uint8_t> row = RowsInLayout(level, layout, y, 1);
        out.insert(out.end(), row.begin(), row.end());
        out.resize(out.size() + padding, 0);
    }
    return out;
}

} // namespace grayconv
