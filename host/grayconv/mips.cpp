#include "mips.h"

#include <algorithm>

namespace grayconv {

namespace {
Surface HalfSize(const Surface &src) {
    Surface dst;
    dst.width = std::max<uint32_t>(1, src.width / 2);
    dst.height = std::max<uint32_t>(1, src.height / 2);
    dst.bytes.resize(size_t(dst.width) * dst.height * 4);
    for (uint32_t y = 0; y < dst.height; ++y) {
        const uint32_t y0 = std::min(2 * y, src.height - 1), y1 = std::min(2 * y + 1, src.height - 1);
        for (uint32_t x = 0; x < dst.width; ++x) {
            const uint32_t x0 = std::min(2 * x, src.width - 1), x1 = std::min(2 * x + 1, src.width - 1);
            const uint8_t *p[4] = {&src.bytes[(size_t(y0) * src.width + x0) * 4], &src.bytes[(size_t(y0) * src.width + x1) * 4],
                                   &src.bytes[(size_t(y1) * src.width + x0) * 4], &src.bytes[(size_t(y1) * src.width + x1) * 4]};
            uint8_t *q = &dst.bytes[(size_t(y) * dst.width + x) * 4];
            for (int c = 0; c < 4; ++c) q[c] = uint8_t((p[0][c] + p[1][c] + p[2][c] + p[3][c] + 2) / 4);
        }
    }
    return dst;
}
} // namespace

int32_t BuildMipChain(Image &image, int32_t levels) {
    if (image.channelFormat != Channel8 || image.textureType != kTexture2D || image.levels.empty() ||
        image.levels[0].size() != 1)
        throw Failure("a mip chain is built only for one-face 8-bit textures");
    const int32_t full = FullChainLength(image.width, image.height);
    const int32_t count = levels <= 0 ? full : std::min(levels, full);
    image.levels.resize(1);
    while (image.LevelCount() < count) {
        Surface next = HalfSize(image.levels.back()[0]);
        image.levels.push_back({});
        image.levels.back().push_back(std::move(next));
    }
    return count;
}

} // namespace grayconv
