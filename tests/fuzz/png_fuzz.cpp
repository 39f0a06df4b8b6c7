// Any bytes as a PNG file. A picture the reader takes has one Bgra8 level of
// its size and comes back unchanged through the 8-bit writer and the reader.
#include "png.h"

#include <cstdlib>

using namespace grayconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A header may claim up to the pixel limit; the large ones only cost time.
    auto be32 = [&](size_t at) { return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3]; };
    if (size >= 24 && uint64_t(be32(16)) * be32(20) > (1u << 22)) return 0;
    Image image;
    try {
        image = ReadPng(std::vector<uint8_t>(data, data + size));
    } catch (const Failure &) {
        return 0;
    }
    if (image.LevelCount() != 1 || image.levels[0].size() != 1) std::abort();
    const Surface &s = image.levels[0][0];
    if (s.width != image.width || s.height != image.height || s.bytes.size() != uint64_t(s.width) * s.height * 4)
        std::abort();
    if (ReadPng(WritePng8(s)).levels[0][0].bytes != s.bytes) std::abort();
    return 0;
}
