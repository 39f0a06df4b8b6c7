// Any bytes as a picture of the kind its signature names, through the native
// imaging codecs: refused with a Failure, or read into pixels of the size the
// picture claims.
#include "formats/file_kind.h"
#include "services/platform.h"

#include <cstdlib>

using namespace grayconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> file(data, data + size);
    const FileKind kind = SniffFileKind(file, "");
    if (kind == FileKind::Unknown) return 0;
    try {
        const Image image = DecodePicture(file, kind);
        if (image.levels.size() != 1 || image.width == 0 || image.height == 0 ||
            image.levels[0][0].bytes.size() != size_t(image.width) * image.height * (image.channelFormat == Channel16 ? 8 : 4))
            std::abort();
    } catch (const Failure &) {
    }
    return 0;
}
