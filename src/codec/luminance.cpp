#include "codec/luminance.h"

#include "codec/simd/kernel_set.h"

#include <cmath>

namespace grayscale::codec {
namespace {

FixedScale ScaleFor(const double (&w)[3], double sum, int bits) {
    FixedScale f{};
    // Outside non-negative finite weights with a positive finite sum the bound
    // does not hold (and q may not fit): the double formula throughout.
    bool covered = std::isfinite(sum) && sum > 0.0;
    for (double v : w) covered = covered && v >= 0.0 && std::isfinite(v);
    if (!covered) {
        f.slack = -1;
        return f;
    }
    int exponent;
    bool exact = std::frexp(sum, &exponent) == 0.5;
    double rounding = 0; // sum of |q - w / S * 2^bits|
    for (int k = 0; k < 3; ++k) {
        double scaled = std::ldexp(w[k] / sum, bits); // w / S <= 1 + 2^-24: q <= 2^bits + 1
        double q = std::round(scaled);
        exact = exact && q == scaled;
        rounding += std::fabs(q - scaled);
        f.q[k] = int32_t(q);
    }
    // E is off by at most 255 * rounding (at most 383); 2 more cover the double
    // formula's own error and that of computing rounding.
    f.slack = exact ? 0 : int32_t(255.0 * rounding) + 2;
    return f;
}

FixedGray FixedFor(double red, double green, double blue, double sum) {
    const double w[3] = {blue, green, red};
    return FixedGray{ScaleFor(w, sum, 23), ScaleFor(w, sum, 20), red, green, blue, sum};
}

} // namespace

Luminance::Luminance(const CompressParams &params)
    : red_(params.fWeightingRed), green_(params.fWeightingGreen), blue_(params.fWeightingBlue),
      sum_(RoundToFloat((double(params.fWeightingRed) + double(params.fWeightingGreen)) +
                        double(params.fWeightingBlue))) {
    if (sum_ == 0.0) {
        // A zero sum gives gray 0 everywhere; 0/0 and x/0 would give NaN and infinity.
        red_ = green_ = blue_ = 0.0;
        sum_ = 1.0;
    }
    fixed_ = FixedFor(red_, green_, blue_, sum_);
}

void Luminance::GrayRow(const uint8_t *bgra, uint8_t *gray, uint32_t count,
                        SimdPath path) const {
    switch (path) {
    case SimdPath::Scalar:
        for (uint32_t x = 0; x < count; ++x, bgra += 4) gray[x] = Gray(bgra[2], bgra[1], bgra[0]);
        return;
    case SimdPath::Sse2: return Sse2Kernels().gray(*this, bgra, gray, count);
    case SimdPath::Avx2: return Avx2Kernels().gray(*this, bgra, gray, count);
    }
}

} // namespace grayscale::codec
