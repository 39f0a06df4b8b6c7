// Any pixels, in a level of any size up to 64 x 64, through the gray BMP and
// TIFF writers. Each file holds the level's size where readers look for it (for
// BMP through grayconv's own header reader) and the blue channel of every
// pixel where the file says its pixels are: BMP rows bottom up, each padded
// to 4 bytes, indexing a gray palette; TIFF one strip of little-endian words,
// named by a directory of ascending tags.
#include "formats/gray_writers.h"
#include "formats/file_kind.h"
#include "fuzz_bytes.h"

#include <cstdlib>
#include <vector>

using namespace grayconv;
using fuzz_bytes::Le16;
using fuzz_bytes::Le32;

namespace {
struct Trailer {
    uint8_t width, height; // pixels - 1, modulo 64
};

void Expect(bool holds) {
    if (!holds) std::abort();
}

void CheckBmp(const Surface &level) {
    const std::vector<uint8_t> f = WriteBmp(level, PixelLayout::Gray8);
    Expect(f.size() >= 54 && SniffFileKind(f, "out.bmp") == FileKind::Bmp);
    const auto size = PictureHeaderSize(f, FileKind::Bmp);
    Expect(size && size->width == level.width && size->height == level.height && !size->sixteenBits);
    const uint32_t offset = Le32(&f[10]), rowBytes = (level.width + 3) / 4 * 4;
    Expect(Le32(&f[2]) == f.size() && Le32(&f[14]) == 40 && Le16(&f[26]) == 1 && Le16(&f[28]) == 8 &&
           Le32(&f[30]) == 0 && offset >= 54 + 256 * 4 && uint64_t(offset) + uint64_t(rowBytes) * level.height == f.size());
    const uint32_t colours = Le32(&f[46]) ? Le32(&f[46]) : 256;
    for (uint32_t i = 0; i < colours; ++i) Expect(Le32(&f[54 + 4 * i]) == i * 0x010101u);
    for (uint32_t y = 0; y < level.height; ++y)
        for (uint32_t x = 0; x < level.width; ++x) {
            const uint8_t index = f[offset + size_t(level.height - 1 - y) * rowBytes + x];
            Expect(index < colours && index == level.bytes[(size_t(y) * level.width + x) * 4]);
        }
}

void CheckTiff(const Surface &level) {
    const std::vector<uint8_t> f = WriteGray16Tiff(level);
    Expect(f.size() >= 8 && SniffFileKind(f, "out.tif") == FileKind::Tiff && Le16(&f[0]) == 0x4949 &&
           Le16(&f[2]) == 42);
    const uint32_t directory = Le32(&f[4]);
    Expect(directory + 2ull <= f.size());
    const uint32_t count = Le16(&f[directory]);
    Expect(directory + 2ull + 12ull * count + 4 <= f.size() && Le32(&f[directory + 2 + 12 * count]) == 0);
    uint32_t values[300] = {}, previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *entry = &f[directory + 2 + 12 * i];
        const uint32_t tag = Le16(entry), type = Le16(entry + 2);
        Expect(tag > previous && (type == 3 || type == 4) && Le32(entry + 4) == 1);
        previous = tag;
        if (tag < 300) values[tag] = type == 3 ? Le16(entry + 8) : Le32(entry + 8);
    }
    const uint64_t stripBytes = uint64_t(level.width) * level.height * 2;
    Expect(values[256] == level.width && values[257] == level.height && values[258] == 16 && values[259] == 1 &&
           values[262] == 1 && values[277] == 1 && values[278] >= level.height && values[279] == stripBytes &&
           values[273] + stripBytes <= f.size());
    for (size_t i = 0; i < size_t(level.width) * level.height; ++i)
        Expect(Le16(&f[values[273] + 2 * i]) == Le16(&level.bytes[8 * i]));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Trailer t;
    const uint8_t *rest;
    size_t restBytes;
    fuzz_bytes::Split(data, size, sizeof t, reinterpret_cast<uint8_t *>(&t), rest, restBytes);
    const uint32_t width = 1 + t.width % 64, height = 1 + t.height % 64;
    const size_t pixels = size_t(width) * height;
    CheckBmp(Surface{width, height, fuzz_bytes::Repeated(rest, restBytes, pixels * 4)});
    CheckTiff(Surface{width, height, fuzz_bytes::Repeated(rest, restBytes, pixels * 8)});
    return 0;
}
