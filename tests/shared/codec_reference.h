// A deliberately naive second codec for differential tests: bit by bit, one
// pixel at a time, straight from the format descriptions. Shared by the native
// tests and the Wine tests (it needs nothing but the catalogue header).
#pragma once

#include "codec/catalogue.h"

#include <grayscale/plugin_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace codec_test {

inline size_t RefStride(const grayscale::codec::FormatInfo &f, uint32_t width) {
    return (size_t(width) * size_t(f.BitsPerPixel()) + 7) / 8;
}

// Bits [first, first + count) of a row, most significant bit of byte 0 first.
inline uint32_t RefReadBits(const uint8_t *row, size_t first, int count) {
    uint32_t v = 0;
    for (int b = 0; b < count; ++b) {
        size_t bit = first + size_t(b);
        v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}
inline void RefWriteBits(uint8_t *row, size_t first, int count, uint32_t v) {
    for (int b = 0; b < count; ++b) {
        size_t bit = first + size_t(b);
        if ((v >> (count - 1 - b)) & 1u) row[bit / 8] |= uint8_t(0x80u >> (bit % 8));
    }
}

inline uint32_t RefWiden(uint32_t v, int bits) {
    switch (bits) {
    case 1: return v ? 255 : 0;
    case 2: return v * 85;
    case 4: return v * 17;
    default: return v;
    }
}

// Decoded pixel of one stored pixel: blue, green, red, alpha.
struct RefPixel {
    uint32_t b, g, r, a;
};
inline RefPixel RefDecodePixel(const grayscale::codec::FormatInfo &f, const uint8_t *row,
                               uint32_t x) {
    if (f.grayBits == 16) {
        uint32_t v = row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
        return {v, v, v, 65535};
    }
    size_t first = size_t(x) * size_t(f.BitsPerPixel());
    uint32_t gray = f.grayBits ? RefWiden(RefReadBits(row, first, f.grayBits), f.grayBits) : 0;
    uint32_t alpha = f.alphaBits ? RefWiden(RefReadBits(row, first + f.grayBits, f.alphaBits),
                                            f.alphaBits)
                                 : 255;
    if (!f.grayBits) gray = alpha;
    return {gray, gray, gray, alpha};
}

// Y of the luminance, with the documented clamp for bad weights.
inline uint32_t RefGray(uint8_t b, uint8_t g, uint8_t r, const CompressParams &p, bool copy) {
    if (copy && b == g && g == r) return r;
    double sum = double(p.fWeightingRed) + double(p.fWeightingGreen) + double(p.fWeightingBlue);
    float s = std::fabs(sum) >= 0x1.ffffffp+127 ? float(sum > 0 ? INFINITY : -INFINITY)
                                                      : float(sum);
    if (s == 0.0f) return 0;
    double l = ((r * double(p.fWeightingRed) + g * double(p.fWeightingGreen)) +
                b * double(p.fWeightingBlue)) /
               double(s);
    if (std::isnan(l)) return 0;
    return uint32_t(std::trunc(std::clamp(l, 0.0, 255.0)));
}

// One packed row of width Bgra8 pixels.
inline std::vector<uint8_t> RefEncodeRow(const grayscale::codec::FormatInfo &f,
                                         const uint8_t *pixels, uint32_t width,
                                         const CompressParams &p) {
    std::vector<uint8_t> row(RefStride(f, width), 0);
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t *px = pixels + 4 * size_t(x);
        size_t first = size_t(x) * size_t(f.BitsPerPixel());
        if (f.grayBits) {
            uint32_t y = RefGray(px[0], px[1], px[2], p, f.grayBits == 8);
            RefWriteBits(row.data(), first, f.grayBits, y >> (8 - f.grayBits));
        }
        if (f.alphaBits)
            RefWriteBits(row.data(), first + f.grayBits, f.alphaBits, px[3] >> (8 - f.alphaBits));
    }
    return row;
}

} // namespace codec_test
