#include "pictures/dither.h"

#include "pictures/packed_formats.h"

#include <algorithm>

namespace grayconv {

namespace {

constexpr uint32_t TopCode(int bits) {
    return (uint32_t(1) << bits) - 1;
}

// The code whose level lies nearest to value / scale, halfway rounding up.
uint32_t NearestCode(uint32_t value, uint32_t scale, int bits) {
    return (value * TopCode(bits) * 2 + scale * 255) / (2 * scale * 255);
}

// Entry (x, y) of the 8 x 8 Bayer matrix, 0 to 63: the 2 x 2 pattern 0 2 / 3 1
// of each bit of x and y, the lowest bits weighing most.
constexpr uint32_t Bayer(uint32_t x, uint32_t y) {
    uint32_t v = 0;
    for (int b = 0; b < 3; ++b) {
        const uint32_t xb = (x >> b) & 1, yb = (y >> b) & 1;
        v |= ((xb ^ yb) << 1 | yb) << (2 * (2 - b));
    }
    return v;
}
static_assert(Bayer(0, 0) == 0 && Bayer(1, 0) == 32 && Bayer(2, 0) == 8 && Bayer(7, 0) == 42 && Bayer(0, 1) == 48 &&
              Bayer(7, 7) == 21);

std::vector<uint8_t> Ordered(const std::vector<uint8_t> &values, uint32_t width, uint32_t height, int bits) {
    const uint32_t top = TopCode(bits);
    std::vector<uint8_t> codes(values.size());
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = size_t(y) * width + x;
            // floor(value * top / 255 + (m + 0.5) / 64): a value between two levels takes the upper
            // one in a share of the 64 cells that equals its distance from the lower one.
            const uint32_t m = Bayer(x & 7, y & 7);
            codes[at] = uint8_t((values[at] * top * 128 + (2 * m + 1) * 255) / (255 * 128));
        }
    return codes;
}

std::vector<uint8_t> FloydSteinberg(const std::vector<uint8_t> &values, uint32_t width, uint32_t height, int bits) {
    std::vector<uint8_t> codes(values.size());
    // Error owed to this row and the next, in sixteenths of a gray unit; one cell
    // of padding at either end takes the shares that would leave the picture.
    std::vector<int32_t> here(size_t(width) + 2), next(size_t(width) + 2);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(next.begin(), next.end(), 0);
        const bool forward = y % 2 == 0;
        const ptrdiff_t ahead = forward ? 1 : -1;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t x = forward ? i : width - 1 - i;
            const size_t at = size_t(y) * width + x, cell = size_t(x) + 1;
            // Clamped: what lies beyond black or white cannot be shown, and carried on it would smear.
            const int32_t wanted = std::clamp(16 * int32_t(values[at]) + here[cell], 0, 16 * 255);
            const uint32_t code = NearestCode(uint32_t(wanted), 16, bits);
            codes[at] = uint8_t(code);
            const int32_t error = wanted - 16 * int32_t(LevelOf(code, bits));
            // 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead below; the last share
            // takes what the divisions leave, so no error is lost inside the picture.
            const int32_t e7 = error * 7 / 16, e3 = error * 3 / 16, e5 = error * 5 / 16;
            here[size_t(ptrdiff_t(cell) + ahead)] += e7;
            next[size_t(ptrdiff_t(cell) - ahead)] += e3;
            next[cell] += e5;
            next[size_t(ptrdiff_t(cell) + ahead)] += error - e7 - e3 - e5;
        }
        here.swap(next);
    }
    return codes;
}

} // namespace

uint8_t LevelOf(uint32_t code, int bits) {
    return uint8_t(code * 255 / TopCode(bits));
}

uint8_t CodeAsByte(uint32_t code, int bits) {
    return uint8_t(code << (8 - bits));
}

std::vector<uint8_t> DitherPlane(const std::vector<uint8_t> &values, uint32_t width, uint32_t height, int bits,
                                 DitherMethod method) {
    if (values.size() != size_t(width) * height) throw Failure("a plane of the wrong size to dither");
    if (method == DitherMethod::Nearest) {
        std::vector<uint8_t> codes(values.size());
        for (size_t k = 0; k < values.size(); ++k) codes[k] = uint8_t(NearestCode(values[k], 1, bits));
        return codes;
    }
    return method == DitherMethod::Ordered ? Ordered(values, width, height, bits)
                                           : FloydSteinberg(values, width, height, bits);
}

DitherFields FieldsToDither(uint32_t fourCC, bool alpha) {
    const PackedFormat *format = FindPackedFormat(fourCC);
    if (!format) return {};
    auto few = [](int bits) { return bits < 8 ? bits : 0; };
    return DitherFields{few(format->grayBits), alpha ? few(format->alphaBits) : 0};
}

void ReplaceWithDitheredCodes(Image &texture, const Image &gray, DitherFields fields, DitherMethod method) {
    for (size_t i = 0; i < texture.levels.size(); ++i)
        for (size_t j = 0; j < texture.levels[i].size(); ++j) {
            Surface &s = texture.levels[i][j];
            const size_t n = size_t(s.width) * s.height;
            if (s.bytes.size() != 4 * n) throw Failure("a level without all its pixels cannot be dithered");
            std::vector<uint8_t> grayCodes, alphaCodes;
            if (fields.grayBits) {
                const Surface &g = gray.levels.at(i).at(j);
                if (g.width != s.width || g.height != s.height)
                    throw Failure("the plug-in's G8 result has another shape than the source");
                grayCodes = DitherPlane(g.bytes, s.width, s.height, fields.grayBits, method);
            }
            if (fields.alphaBits) {
                std::vector<uint8_t> alphas(n);
                for (size_t k = 0; k < n; ++k) alphas[k] = s.bytes[4 * k + 3];
                alphaCodes = DitherPlane(alphas, s.width, s.height, fields.alphaBits, method);
            }
            for (size_t k = 0; k < n; ++k) {
                uint8_t *p = &s.bytes[4 * k];
                if (fields.grayBits) p[0] = p[1] = p[2] = CodeAsByte(grayCodes[k], fields.grayBits);
                if (fields.alphaBits) p[3] = CodeAsByte(alphaCodes[k], fields.alphaBits);
            }
        }
}

} // namespace grayconv
