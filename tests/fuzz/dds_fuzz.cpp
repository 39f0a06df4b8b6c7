// Any bytes as a DDS file. A file the reader takes must hold what it claims,
// and must come back unchanged through the writer and the reader (which writes
// every uncompressed texture with alpha).
#include "formats/dds.h"
#include "fuzz_bytes.h"

#include <cstdlib>

using namespace grayconv;
using fuzz_bytes::Le32;

namespace {
bool Same(const Image &a, const Image &b) {
    if (a.channelFormat != b.channelFormat || (a.channelFormat == ChannelPacked && a.dataType != b.dataType) ||
        a.fourCC != b.fourCC ||
        a.textureType != b.textureType || a.width != b.width || a.height != b.height || a.depth != b.depth ||
        a.levels.size() != b.levels.size())
        return false;
    for (size_t i = 0; i < a.levels.size(); ++i) {
        if (a.levels[i].size() != b.levels[i].size()) return false;
        for (size_t j = 0; j < a.levels[i].size(); ++j)
            if (a.levels[i][j].width != b.levels[i][j].width || a.levels[i][j].height != b.levels[i][j].height ||
                a.levels[i][j].bytes != b.levels[i][j].bytes)
                return false;
    }
    return true;
}

// The most the reader may widen a file's pixels, in host bytes per file byte:
// a BC4 block is 8 bytes for 16 texels of 4; the narrow uncompressed sources
// (L8 or A8 to Bgra8, L16 to Bgra16) and BC5 blocks 4, the rest less.
uint64_t MostWidening(const uint8_t *data, size_t size) {
    const uint8_t *pf = data + 4 + 72; // the header's pixel-format block
    if (!(Le32(pf + 4) & 0x4)) return 4; // no FourCC
    const uint32_t fourCC = Le32(pf + 8);
    const bool dx10Bc4 = fourCC == FourCCFromText("DX10") && size >= 132 && Le32(data + 128) == 80; // BC4_UNORM
    return fourCC == FourCCFromText("ATI1") || fourCC == FourCCFromText("BC4U") || dx10Bc4 ? 8 : 4;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::vector<uint32_t> packed = {FourCCFromText("G1"), FourCCFromText("G4"), FourCCFromText("AG8"),
                                                 FourCCFromText("G16")};
    const std::vector<uint8_t> file(data, data + size);
    Image image;
    try {
        image = ReadDds(file, packed);
    } catch (const Failure &) {
        return 0;
    }
    if (image.PixelBytes() > MostWidening(data, size) * (size - 128)) std::abort();
    for (int32_t i = 0; i < image.LevelCount(); ++i)
        if (int32_t(image.levels[size_t(i)].size()) != FacesAt(image.textureType, image.depth, i)) std::abort();
    if (!Same(ReadDds(WriteDds(image), packed), image)) std::abort();
    return 0;
}
