// Any bytes as a PNG file, through the checks made before the platform's
// decoder sees it. A file they pass has a readable header that agrees with them.
#include "formats/png.h"

#include <cstdlib>

using namespace grayconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> file(data, data + size);
    PngHeader checked;
    try {
        checked = CheckPng(file);
    } catch (const Failure &) {
        return 0;
    }
    const PngHeader header = ReadPngHeader(file);
    if (header.width != checked.width || header.height != checked.height || header.width == 0 || header.height == 0)
        std::abort();
    return 0;
}
