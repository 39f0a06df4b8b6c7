// The gray value of a colour: the weighted luminance ((R*wR + G*wG) + B*wB) / S
// in double precision, S the float-rounded sum of the three float weights.
#pragma once

#include "codec/simd/path.h"

#include <grayscale/plugin_api.h>

#include <cstdint>
#include <limits>

namespace grayscale::codec {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

// double -> float with IEEE rounding, defined also beyond float's range (where a
// plain conversion is undefined behaviour in C++).
constexpr float RoundToFloat(double d) {
    constexpr double kHalfwayToInfinity = 0x1.ffffffp+127; // ties to even: onto 2^128
    if (d >= kHalfwayToInfinity) return std::numeric_limits<float>::infinity();
    if (d <= -kHalfwayToInfinity) return -std::numeric_limits<float>::infinity();
    return float(d);
}

// The integer estimate the SIMD paths compute per pixel. With q = w / S * 2^27
// rounded, E = R*qR + G*qG + B*qB is L * 2^27 to within 383; each q is split
// into high and low 14-bit halves for 16-bit multiplies (low, below 2^14, and
// high, below 2^13 + 1), and T = (EH << 10) + (EL >> 4), the floor of E / 16,
// fits 31 bits. Y = T >> 23 whenever (T - slack) >> 23 and (T + slack) >> 23
// agree; other pixels take the double formula.
struct FixedGray {
    // Blue, green, red, alpha order: the byte order of a Bgra8 pixel.
    int16_t high[4], low[4];
    // 0 when E is L * 2^27 exactly (S a power of two, every w / S * 2^27 an
    // integer, as for the defaults): no pixel then needs the double formula.
    // Above T's range when the weights are outside what E covers, so that
    // every pixel does.
    int32_t slack;
};

class Luminance {
public:
    explicit Luminance(const CompressParams &params);

    // Truncated toward zero. Weights that put L outside 0..255 (negative, huge,
    // infinite) clamp to that range, NaN gives 0.
    uint8_t Gray(uint8_t red, uint8_t green, uint8_t blue) const {
        double l = ((red * red_ + green * green_) + blue * blue_) / sum_;
        l = l > 0.0 ? l : 0.0;
        l = l < 255.0 ? l : 255.0;
        return uint8_t(l);
    }
    // The same, not inlined: for the SIMD paths' rare pixels near an integer.
    uint8_t GrayOf(uint8_t red, uint8_t green, uint8_t blue) const;
    // The gray values of count Bgra8 pixels (no equal-channel copy), by path.
    void GrayRow(const uint8_t *bgra, uint8_t *gray, uint32_t count,
                 SimdPath path = SimdPath::Scalar) const;
    const FixedGray &Fixed() const { return fixed_; }

private:
    double red_, green_, blue_, sum_;
    FixedGray fixed_;
};

} // namespace grayscale::codec
