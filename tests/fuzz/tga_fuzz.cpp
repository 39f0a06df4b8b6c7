// Any bytes as a TGA file. A picture the reader takes has one Bgra8 level of
// the header's size.
#include "formats/tga.h"

#include <cstdlib>

using namespace grayconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20) || size < 18) return 0;
    // A header may claim up to 65535 x 65535; the large ones only cost time.
    if (uint64_t(data[12] | data[13] << 8) * uint64_t(data[14] | data[15] << 8) > (1u << 22)) return 0;
    Image image;
    try {
        image = ReadTga(std::vector<uint8_t>(data, data + size));
    } catch (const Failure &) {
        return 0;
    }
    if (image.LevelCount() != 1 || image.levels[0].size() != 1) std::abort();
    const Surface &s = image.levels[0][0];
    if (s.width != uint32_t(data[12] | data[13] << 8) || s.height != uint32_t(data[14] | data[15] << 8) ||
        s.bytes.size() != uint64_t(s.width) * s.height * 4)
        std::abort();
    return 0;
}
