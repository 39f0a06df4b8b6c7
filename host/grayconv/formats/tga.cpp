/*
 * Decodes a TGA file held in memory into a Bgra8 image. The header is checked in full first, then
 * the colour map is expanded to BGRA, and last one loop reads raw and run-length pixels alike,
 * handing each to `put`, which places it by the origin bits. The read position `at` is shared by
 * these steps and is kept within the file, each read being preceded by a length check. Unreadable
 * ends the decoding by throwing.
 */
#include "formats/tga.h"

#include <cstring>
#include <string>

namespace grayconv {

namespace {
constexpr size_t kHeaderSize = 18;

uint32_t LE16(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8); }

// One stored pixel (or colour-map entry) of `bits` bits as B, G, R, A.
void ToBgra(const uint8_t *in, uint32_t bits, uint8_t *out) {
    switch (bits) {
    case 8: out[0] = out[1] = out[2] = in[0]; out[3] = 255; break;
    case 15:
    case 16: {
        const uint32_t v = LE16(in);
        // Repeats the top bits at the bottom so that the full range is reached: 31 gives 248 | 7 =
        // 255, and 16 gives 128 | 4 = 132.
        auto widen = [](uint32_t five) { return uint8_t(five << 3 | five >> 2); };
        out[0] = widen(v & 31);
        out[1] = widen(v >> 5 & 31);
        out[2] = widen(v >> 10 & 31);
        // Only 16-bit pixels use the top bit as alpha; at 15 bits it is ignored.
        out[3] = bits == 16 && !(v & 0x8000) ? 0 : 255;
        break;
    }
    case 24: std::memcpy(out, in, 3); out[3] = 255; break;
    default: std::memcpy(out, in, 4); break;
    }
}

[[noreturn]] void Unreadable(const std::string &why) { throw Failure("unreadable TGA: " + why); }
} // namespace

Image ReadTga(const std::vector<uint8_t> &file) {
    if (file.size() < kHeaderSize) Unreadable("truncated inside the header");
    const uint8_t idLength = file[0], mapType = file[1], type = file[2];
    const uint32_t mapFirst = LE16(&file[3]), mapLength = LE16(&file[5]), mapBits = file[7];
    const uint32_t width = LE16(&file[12]), height = LE16(&file[14]), bits = file[16], descriptor = file[17];
    const bool rle = type >= 9, mapped = (type & 7) == 1, gray = (type & 7) == 3;
    // Leaves types 1 to 3 and their run-length forms 9 to 11. Type 8 passes the mask but has no
    // low bits, so the first test refuses it.
    if ((type & 7) == 0 || (type & 7) > 3 || (type & ~uint8_t(11)) != 0)
        Unreadable("image type " + std::to_string(type) + " is not read");
    if (width == 0 || height == 0) Unreadable("the header gives a size of 0 pixels");
    const bool pixelBitsOk = mapped ? bits == 8 : gray ? bits == 8 : bits == 15 || bits == 16 || bits == 24 || bits == 32;
    if (!pixelBitsOk) Unreadable(std::to_string(bits) + "-bit pixels are not read for image type " + std::to_string(type));
    if (mapped && (mapType != 1 || (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)))
        Unreadable("a colour-mapped picture without a 15- to 32-bit colour map");
    const uint32_t alphaBits = descriptor & 15;
    const uint32_t entryBits = mapped ? mapBits : bits;
    // Without declared alpha bits a fourth byte is taken as unused, and `put` overwrites it with
    // 255; otherwise files that leave it 0 would come out fully transparent.
    const bool alpha = (entryBits == 32 || entryBits == 16) && alphaBits != 0;

    // The colour map (also skipped when a picture that needs none carries one).
    size_t at = kHeaderSize + idLength;
    const size_t entryBytes = (mapBits + 7) / 8;
    const size_t mapBytes = mapType == 1 ? size_t(mapLength) * entryBytes : 0;
    // Also guarantees at <= file.size() after the map is skipped, which the subtraction in the
    // pixel loop relies on.
    if (file.size() < at + mapBytes) Unreadable("truncated inside the colour map");
    std::vector<uint8_t> palette;
    if (mapped) {
        // Indexed by the file's own entry numbers, with zeros in front: mapFirst 16 and mapLength
        // 4 give 20 entries, of which 16 to 19 are filled.
        palette.assign(size_t(mapFirst + mapLength) * 4, 0);
        for (uint32_t i = 0; i < mapLength; ++i) ToBgra(&file[at + i * entryBytes], mapBits, &palette[size_t(mapFirst + i) * 4]);
    }
    at += mapBytes;

    Image image = MakeBgra8(width, height, alpha ? WithAlpha : Opaque);
    std::vector<uint8_t> &out = image.levels[0][0].bytes;
    const size_t pixelBytes = (bits + 7) / 8, pixels = size_t(width) * height;
    auto put = [&](size_t index, const uint8_t *stored) {
        // Rows are stored bottom up unless descriptor bit 5 says top down; bit 4 mirrors them.
        const size_t row = index / width, column = index % width;
        // In a bottom-up picture of 4 x 3, index 0 lands in row 2, at byte (2 * 4 + 0) * 4 = 32.
        const size_t y = descriptor & 0x20 ? row : height - 1 - row;
        const size_t x = descriptor & 0x10 ? width - 1 - column : column;
        uint8_t *p = &out[(y * width + x) * 4];
        if (mapped) {
            const uint32_t entry = stored[0];
            // Must precede the copy, as a stored index can lie outside the palette.
            if (entry < mapFirst || entry >= mapFirst + mapLength)
                Unreadable("pixel " + std::to_string(index) + " names colour-map entry " + std::to_string(entry) +
                           ", the map holds " + std::to_string(mapFirst) + " to " +
                           std::to_string(mapFirst + mapLength - 1));
            std::memcpy(p, &palette[size_t(entry) * 4], 4);
        } else {
            ToBgra(stored, bits, p);
        }
        if (!alpha) p[3] = 255;
    };
    // Raw files take one pixel per turn, run-length files one packet. Packets may cross row ends,
    // because `put` derives the row from the running index.
    for (size_t done = 0; done < pixels;) {
        size_t count = 1;
        bool repeat = false;
        if (rle) {
            if (at >= file.size()) Unreadable("truncated inside the pixel data");
            const uint8_t packet = file[at++];
            // Packet 0x83 repeats one stored pixel 4 times, 0x03 is followed by 4 separate ones. A
            // packet reaching past the last pixel is cut to what is left.
            count = std::min<size_t>((packet & 127) + 1, pixels - done);
            repeat = packet & 128;
        }
        const size_t stored = repeat ? 1 : count;
        if (file.size() - at < stored * pixelBytes) Unreadable("truncated inside the pixel data");
        for (size_t i = 0; i < count; ++i) put(done + i, &file[at + (repeat ? 0 : i * pixelBytes)]);
        at += stored * pixelBytes;
        done += count;
    }
    return image;
}

} // namespace grayconv
