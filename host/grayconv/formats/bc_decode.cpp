/*
 * Turns BC4 and BC5 blocks into four-byte pixels. DecodeBlocks walks the blocks in file order, has
 * DecodeChannel expand each 8-byte channel into sixteen values, and copies those inside the
 * picture to the output, which must hold width x height x 4 bytes.
 */
#include "formats/bc_decode.h"

namespace grayconv {

namespace {

// One channel of a block: the eight values its indexes choose from, then each
// texel's value, row by row. Interpolated values are rounded to the nearest.
void DecodeChannel(const uint8_t *block, uint8_t texels[16]) {
    const int e0 = block[0], e1 = block[1];
    int values[8] = {e0, e1};
    // The order of the endpoints selects the palette: 200 and 100 give six steps between them, the
    // first (6 * 200 + 100 + 3) / 7 = 186; equal or rising endpoints give four steps, then 0 and
    // 255.
    if (e0 > e1) {
        for (int i = 1; i <= 6; ++i) values[i + 1] = ((7 - i) * e0 + i * e1 + 3) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) values[i + 1] = ((5 - i) * e0 + i * e1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indexes = 0;
    for (int i = 0; i < 6; ++i) indexes |= uint64_t(block[2 + i]) << (8 * i);
    for (int t = 0; t < 16; ++t) texels[t] = uint8_t(values[(indexes >> (3 * t)) & 7]);
}

} // namespace

void DecodeBlocks(BlockChannels channels, const uint8_t *blocks, uint32_t width, uint32_t height, uint8_t *bgra) {
    const bool two = channels == BlockChannels::Two;
    const size_t stride = size_t(width) * 4;
    for (uint32_t by = 0; by < height; by += 4)
        for (uint32_t bx = 0; bx < width; bx += 4, blocks += BlockBytes(channels)) {
            uint8_t gray[16], alpha[16];
            DecodeChannel(blocks, gray);
            if (two) DecodeChannel(blocks + 8, alpha);
            // A 5 x 5 level has 2 x 2 blocks, and of the last one only a single texel is kept.
            for (uint32_t y = 0; y < 4 && by + y < height; ++y)
                for (uint32_t x = 0; x < 4 && bx + x < width; ++x) {
                    uint8_t *p = bgra + (by + y) * stride + (bx + x) * 4;
                    const int t = int(4 * y + x);
                    p[0] = p[1] = p[2] = gray[t];
                    p[3] = two ? alpha[t] : 255;
                }
        }
}

} // namespace grayconv
