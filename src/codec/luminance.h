// The gray value of a colour: the weighted luminance ((R*wR + G*wG) + B*wB) / S
// in double precision, S the float-rounded sum of the three float weights.
#pragma once

#include "base/numeric.h"
#include "codec/simd/path.h"

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale::codec {

// The integer estimate the SIMD paths compute per pixel: with q = w / S * 2^k
// rounded, E = R*qR + G*qG + B*qB is within 255 times the sum of the three
// roundings of q (at most 383) of L * 2^k, the double formula's own roundings
// adding far less. E is exact when S is a power of two and every w / S * 2^k
// an integer: dividing by S is then exact, and every partial sum a multiple of
// S * 2^-k below 2^32 of them. Y = E >> k wherever (E - slack) >> k and
// (E + slack) >> k agree; the other pixels take the double formula: a few in
// 10^4 for most weights, about 1 in n where the weights are small multiples of
// 1/n (L is then often within the slack of an integer). E fits 31 bits.
struct FixedScale {
    int32_t q[3]; // blue, green, red: the byte order of a Bgra8 pixel
    // 0 when E is exact. Negative when the weights are outside what the bound
    // covers (negative, not finite, a sum not positive and finite): every
    // pixel then takes the double formula.
    int32_t slack;
    // The same where an 8-bit gray field copies equal channels: every such
    // pixel but black is left open (see SlackWithCopy).
    int32_t copySlack;
    // q as the SIMD path of this k multiplies it, one pixel's multipliers in
    // the low bytes (the path repeats them): per half or digit, blue, green,
    // red and 0.
    uint64_t multipliers[3];
};
struct FixedGray {
    FixedScale fine;   // k = 23: 16-bit multipliers, q's 14-bit halves (high, low)
    FixedScale coarse; // k = 20: byte multipliers, q's balanced 7-bit digits (low first)
    FixedScale dot;    // k = 22: byte multipliers, q's balanced 8-bit digits (low first)
    // For the pixels left open, where the double formula computes exact sums
    // (the weights' bits span little enough) and divides them once: then Y is
    // the floor of the exact quotient, which these decide. With r = (w / S *
    // 2^k - q) * 2^15 rounded (the q of k = 23 or 22), E * 2^15 + R*rR + G*rG +
    // B*rB is within 384 of L * 2^(k + 15); and L, when not an integer, is more
    // than 768 / 2^37 away from one, so a pixel within 384 of an integer
    // n * 2^(k + 15) is that n.
    bool residualDecides;
    // Where it does and w / S are within 2^-23 of multiples of 1/n, n up to 32:
    // about one pixel in n is then close to an integer, too many for blocks
    // that are done again when one of them is.
    bool nearMultiples;
    uint64_t residual;       // k = 23, 16-bit multipliers: r of blue, green, red, then 0
    uint64_t dotResidual[2]; // k = 22, byte multipliers: r's balanced 8-bit digits (low first)
    // The double formula's operands, for the pixels left open otherwise.
    double red, green, blue, sum;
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
    // The gray values of count Bgra8 pixels (no equal-channel copy), by path.
    void GrayRow(const uint8_t *bgra, uint8_t *gray, uint32_t count, SimdPath path) const;
    const FixedGray &Fixed() const { return fixed_; }

private:
    double red_, green_, blue_, sum_;
    FixedGray fixed_;
};

} // namespace grayscale::codec
