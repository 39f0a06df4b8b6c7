// The gray value of a colour: the weighted luminance ((R*wR + G*wG) + B*wB) / S
// in double precision, S the float-rounded sum of the three float weights.
#pragma once

#include "base/numeric.h"
#include "codec/simd/path.h"

#include <grayscale/plugin_api.h>

#include <cstdint>
#include <optional>

namespace grayscale::codec {

// The SIMD paths' integer estimate E at one k; why it is exact: docs/luminance.md.
struct FixedScale {
    int32_t q[3]; // blue, green, red: the byte order of a Bgra8 pixel
    int32_t slack;     // 0 when E is exact, negative when not covered (docs/luminance.md 1, 2)
    int32_t copySlack; // where an 8-bit gray field copies equal channels (docs/luminance.md 4)
    // q as the SIMD path of this k multiplies it, one pixel's multipliers in
    // the low bytes (the path repeats them): per half or digit, blue, green,
    // red and 0.
    uint64_t multipliers[3];
};
struct FixedGray {
    FixedScale fine;   // k = 23: 16-bit multipliers, q's 14-bit halves (high, low)
    FixedScale coarse; // k = 20: byte multipliers, q's balanced 7-bit digits (low first)
    FixedScale dot;    // k = 22: byte multipliers, q's balanced 8-bit digits (low first)
    bool residualDecides; // the residual decides the open pixels (docs/luminance.md 5)
    bool nearMultiples;   // the residual throughout the row (docs/luminance.md 5)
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

// The luminance of params' weights, set up once per distinct weight set in
// the process (up to a limit; past it, in own) and shared by every thread.
const Luminance &SharedLuminance(const CompressParams &params, std::optional<Luminance> &own);

} // namespace grayscale::codec
