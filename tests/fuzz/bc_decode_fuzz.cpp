// Any bytes as the BC4 or BC5 blocks of a level of any size up to 64 x 64.
// Every texel of the level is written, a level whose sides are not multiples of
// 4 holds the top-left corner of its whole blocks decoded in full, and each
// texel is gray (BC4 opaque too).
#include "formats/bc_decode.h"
#include "fuzz_bytes.h"

#include <cstdlib>
#include <vector>

using namespace grayconv;

namespace {
struct Trailer {
    uint8_t kind;          // bit 0: BC5
    uint8_t width, height; // texels - 1, modulo 64
};

std::vector<uint8_t> Decoded(BlockChannels channels, const std::vector<uint8_t> &blocks, uint32_t width,
                             uint32_t height, uint8_t fill) {
    std::vector<uint8_t> bgra(size_t(width) * height * 4, fill);
    DecodeBlocks(channels, blocks.data(), width, height, bgra.data());
    return bgra;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Trailer t;
    const uint8_t *rest;
    size_t restBytes;
    fuzz_bytes::Split(data, size, sizeof t, reinterpret_cast<uint8_t *>(&t), rest, restBytes);
    const BlockChannels channels = t.kind & 1 ? BlockChannels::Two : BlockChannels::One;
    const uint32_t width = 1 + t.width % 64, height = 1 + t.height % 64;
    const uint32_t fullWidth = (width + 3) / 4 * 4, fullHeight = (height + 3) / 4 * 4;
    // Exactly the level's blocks: a read past them is caught.
    const std::vector<uint8_t> blocks =
        fuzz_bytes::Repeated(rest, restBytes, size_t(fullWidth / 4) * (fullHeight / 4) * BlockBytes(channels));

    const std::vector<uint8_t> level = Decoded(channels, blocks, width, height, 0x00);
    if (Decoded(channels, blocks, width, height, 0xFF) != level) std::abort(); // a texel left unwritten
    const std::vector<uint8_t> full = Decoded(channels, blocks, fullWidth, fullHeight, 0x00);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = &level[(size_t(y) * width + x) * 4], *q = &full[(size_t(y) * fullWidth + x) * 4];
            for (int c = 0; c < 4; ++c)
                if (p[c] != q[c]) std::abort();
            if (p[0] != p[1] || p[0] != p[2] || (channels == BlockChannels::One && p[3] != 255)) std::abort();
        }
    return 0;
}
