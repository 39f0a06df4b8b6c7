/*
 * Two fixed pictures are computed pixel by pixel from position alone, with no input and no state
 * kept between calls. The chart picks a pattern by row band and writes each pixel through one
 * small lambda. The landscape blends layers from back to front in double RGB: sky, hills or meadow
 * first, then boulder or shadow, then vignette and grain, and only the last step rounds to bytes.
 * Its texture comes from a chain in which Fractal sums Noise and Noise interpolates Hash, while
 * Mix does the blending and the soft edges.
 */
#include "pictures/test_chart.h"

#include <algorithm>
#include <cmath>

namespace grayconv {

Image MakeTestChart() {
    constexpr uint32_t kSize = 256;
    Image image = MakeBgra8(kSize, kSize, WithAlpha);
    uint8_t *px = image.levels[0][0].bytes.data();
    // Takes red first but stores blue, green, red, alpha. The offset assumes rows of exactly kSize
    // * 4 bytes, without padding.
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
            // The width of 256 makes x itself the sample value, so each ramp shows every code from
            // 0 to 255 exactly once.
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
                    // The centre lies between pixels, which keeps the rings symmetric. The phase
                    // grows by about pi * dx / 32 per pixel, so at dx = 31.5 it nearly reaches pi,
                    // the finest alternation pixels can show.
                    const double dx = double(lx) - 31.5, dy = double(ly) - 31.5;
                    g = int(std::lround(127.5 + 127.5 * std::cos(pi * (dx * dx + dy * dy) / 64.0)));
                }
                }
                set(x, y, g, g, g, 255);
            } else {
                // Hue sweep at full saturation and value.
                const double h = double(x) / kSize * 6.0;
                int rgb[3];
                for (int c = 0; c < 3; ++c) {
                    // k places each channel on the six-part hue circle; the channel is full where
                    // k is 0 or at least 4, and zero from 1 to 3. At x = 0 the k values are 5, 3
                    // and 1, giving pure red; at x = 128 they are 2, 0 and 4, giving cyan.
                    const double k = std::fmod(5.0 - 2.0 * c + h, 6.0);
                    rgb[c] = int(std::lround(255.0 * (1.0 - std::max(0.0, std::min({k, 4.0 - k, 1.0})))));
                }
                set(x, y, rgb[0], rgb[1], rgb[2], int(x));
            }
        }
    return image;
}

namespace {

// Value noise from an integer hash, smoothly interpolated: only exact operations
// (no library functions), so every build draws the same picture.
double Hash(int32_t x, int32_t y, uint32_t seed) {
    // Unsigned arithmetic wraps, so negative coordinates are well defined too.
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // The upper 24 bits divided by 2^24 fit a double exactly and stay below 1.
    return double(h >> 8) / double(1 << 24);
}

double Noise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    const double tx = x - fx, ty = y - fy;
    // The weight 3t² - 2t³ has zero slope at both ends, so neighbouring cells join without a
    // crease; t = 0.25 gives 0.15625.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = Hash(ix, iy, seed) + (Hash(ix + 1, iy, seed) - Hash(ix, iy, seed)) * sx;
    const double bottom = Hash(ix, iy + 1, seed) + (Hash(ix + 1, iy + 1, seed) - Hash(ix, iy + 1, seed)) * sx;
    return top + (bottom - top) * sy;
}

// Octaves of noise, each twice as fine and half as strong: 0 to 1.
double Fractal(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, weight = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o, x *= 2, y *= 2, weight /= 2) {
        // Each octave has its own seed, so callers' ranges must stay apart to remain unrelated:
        // the clouds use 5 to 10, the far ridge 11 to 15.
        sum += weight * Noise(x, y, seed + uint32_t(o));
        total += weight;
    }
    // Dividing by the summed weights (0.96875 for five octaves) restores the full range; octaves
    // must be at least 1.
    return sum / total;
}

// Clamping t lets callers pass a steep linear ramp as a soft threshold.
double Mix(double a, double b, double t) {
    return a + (b - a) * std::clamp(t, 0.0, 1.0);
}

} // namespace

Image MakeLandscape() {
    constexpr uint32_t kSize = 256;
    Image image = MakeBgra8(kSize, kSize, Opaque);
    uint8_t *px = image.levels[0][0].bytes.data();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
            double rgb[3];
            // Both ridges depend on u only, one height per column. far stays within 0.40 to 0.50
            // and near within 0.54 to 0.62, so near - far below is never zero.
            const double far = 0.50 - 0.10 * Fractal(u * 3, 0.5, 5, 11), near = 0.62 - 0.08 * Fractal(u * 2, 2.5, 5, 23);
            if (v < far) {
                // Sky: deep blue above, pale at the horizon, a sun with its glow, soft clouds.
                const double t = v / far;
                const double sky[3] = {Mix(40, 205, t), Mix(95, 215, t), Mix(175, 230, t)};
                const double dx = u - 0.72, dy = v - 0.20, d2 = dx * dx + dy * dy;
                // The disc is full up to d2 = 0.0032 and gone at 0.0036, an edge about one pixel
                // wide.
                const double glow = 1.0 / (1.0 + d2 * 120.0), disc = Mix(0, 1, (0.0036 - d2) * 2500);
                // Noise below 0.52 leaves clear sky; from 0.72 the cloud reaches its full 0.85
                // cover.
                const double cloud = Mix(0, 0.85, (Fractal(u * 4, v * 9, 6, 5) - 0.52) * 5);
                for (int c = 0; c < 3; ++c) {
                    const double sunColour[3] = {255, 240, 205};
                    const double lit = Mix(sky[c], sunColour[c], glow * 0.8);
                    rgb[c] = Mix(Mix(lit, 245 - 15 * c / 2.0, cloud), 255, disc);
                }
            } else if (v < near) {
                // Distant hills, hazy blue-green, lighter toward the top.
                const double t = (v - far) / (near - far), grain = Fractal(u * 16, v * 16, 4, 31);
                const double hill[3] = {Mix(120, 70, t), Mix(150, 105, t), Mix(165, 100, t)};
                for (int c = 0; c < 3; ++c) rgb[c] = hill[c] * (0.85 + 0.3 * grain);
            } else {
                // A meadow, darker toward the front, with grass texture and a path of light earth.
                const double t = (v - near) / (1 - near), grass = Fractal(u * 40, v * 12, 5, 47);
                // The centre line drifts right as v grows; the earth fades out 0.06 to either
                // side.
                const double path = Mix(0, 1, (0.06 - std::abs(u - 0.45 - 0.25 * (v - near))) * 30);
                const double meadow[3] = {Mix(110, 45, t), Mix(150, 85, t), Mix(60, 30, t)};
                const double earth[3] = {Mix(190, 140, t), Mix(165, 115, t), Mix(120, 80, t)};
                for (int c = 0; c < 3; ++c) rgb[c] = Mix(meadow[c], earth[c], path) * (0.7 + 0.6 * grass);
            }
            // A boulder, lit from the upper right, with a soft shadow to its left.
            const double bx = (u - 0.26) / 0.13, by = (v - 0.74) / 0.13, r2 = bx * bx + by * by;
            if (r2 < 1) {
                // The offsets serve as a sphere's surface normal, and r2 < 1 keeps the root real.
                // v grows downward, so the negative by term lights the top.
                const double nz = std::sqrt(1 - r2), light = std::max(0.0, 0.55 * bx - 0.45 * by + 0.70 * nz);
                const double stone = (0.25 + 0.75 * light) * (0.8 + 0.4 * Fractal(u * 30, v * 30, 4, 59));
                for (int c = 0; c < 3; ++c) rgb[c] = (150 - 10 * c) * stone;
            } else {
                const double sx = (u - 0.17) / 0.16, sy = (v - 0.85) / 0.05;
                // The shadow is full where the ellipse sum is at most 1/3 and leaves colours
                // unchanged from 1 outward.
                for (double &c : rgb) c *= Mix(1, 0.55, (1 - (sx * sx + sy * sy)) * 1.5);
            }
            // The lens darkens the corners; the film adds a faint grain.
            const double cx = u - 0.5, cy = v - 0.5, vignette = 1 - 0.45 * (cx * cx + cy * cy);
            uint8_t *p = px + (size_t(y) * kSize + x) * 4;
            for (int c = 0; c < 3; ++c) {
                // Grain adds at most 3 codes either way, seeded separately per channel.
                const double value = rgb[c] * vignette + 6 * (Hash(int32_t(x), int32_t(y), 97 + uint32_t(c)) - 0.5);
                // Clamping must precede the cast, since grain can push dark values below 0 and the
                // sun above 255.
                p[2 - c] = uint8_t(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
            }
            p[3] = 255;
        }
    return image;
}

} // namespace grayconv
