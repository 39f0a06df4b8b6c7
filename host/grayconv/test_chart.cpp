/*
 * Paints the demo picture pixel by pixel: the row picks the band, the column sets the value within
 * it, and one small lambda stores the result as 8-bit BGRA in level 0. Every band above the last
 * is written with alpha 255; only the hue sweep varies it.
 */
#include "test_chart.h"

#include <algorithm>
#include <cmath>

namespace grayconv {

Image MakeTestChart() {
    constexpr uint32_t kSize = 256;
    Image image = MakeBgra8(kSize, kSize, WithAlpha);
    uint8_t *px = image.levels[0][0].bytes.data();
    auto set = [&](uint32_t x, uint32_t y, int r, int g, int b, int a) {
        uint8_t *p = px + (size_t(y) * kSize + x) * 4;
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
        p[3] = uint8_t(a);
    };
    static const int kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    const double pi = std::acos(-1.0);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const int v = int(x);
            if (y < 32) {
                set(x, y, v, v, v, 255);
            } else if (y < 48) {
                set(x, y, v, 0, 0, 255);
            } else if (y < 64) {
                set(x, y, 0, v, 0, 255);
            } else if (y < 80) {
                set(x, y, 0, 0, v, 255);
            } else if (y < 128) {
                const int *c = kBars[x / 32];
                set(x, y, c[0], c[1], c[2], 255);
            } else if (y < 192) {
                const uint32_t lx = x % 64, ly = y - 128;
                int g;
                switch (x / 64) {
                case 0: g = (lx & 1) ? 255 : 0; break;
                case 1: g = (ly & 1) ? 255 : 0; break;
                case 2: g = ((lx ^ ly) & 1) ? 255 : 0; break;
                default: {
                    const double dx = double(lx) - 31.5, dy = double(ly) - 31.5;
                    // The phase grows with the squared distance from the tile's centre, so the
                    // rings tighten outwards: at a radius of 32 it advances by pi per pixel, the
                    // finest pattern a pixel grid can hold.
                    g = int(std::lround(127.5 + 127.5 * std::cos(pi * (dx * dx + dy * dy) / 64.0)));
                }
                }
                set(x, y, g, g, g, 255);
            } else {
                // Hue sweep at full saturation and value.
                const double h = double(x) / kSize * 6.0;
                int rgb[3];
                for (int c = 0; c < 3; ++c) {
                    // Each channel is the same curve shifted by 2. At x = 0 k is 5, 3, 1, giving
                    // 255, 0, 0 (red); at x = 128 it is 2, 0, 4, giving 0, 255, 255 (cyan).
                    const double k = std::fmod(5.0 - 2.0 * c + h, 6.0);
                    rgb[c] = int(std::lround(255.0 * (1.0 - std::max(0.0, std::min({k, 4.0 - k, 1.0})))));
                }
                set(x, y, rgb[0], rgb[1], rgb[2], int(x));
            }
        }
    return image;
}

} // namespace grayconv
