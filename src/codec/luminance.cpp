#include "codec/luminance.h"

#include "codec/simd/kernel_set.h"

#include <cmath>

namespace grayscale::codec {
namespace {

constexpr int kFractionBits = 23;
constexpr int kLowBits = 14;
constexpr int32_t kSlack = 384;

FixedGray FixedFor(double red, double green, double blue, double sum) {
    FixedGray f{};
    f.red = red;
    f.green = green;
    f.blue = blue;
    f.sum = sum;
    const double w[3] = {blue, green, red};
    // Outside non-negative finite weights with a positive finite sum the bound
    // above does not hold (and q may not fit): the double formula throughout.
    bool covered = std::isfinite(sum) && sum > 0.0;
    for (double v : w) covered = covered && v >= 0.0 && std::isfinite(v);
    if (!covered) {
        f.slack = -1;
        return f;
    }
    int exponent;
    bool exact = std::frexp(sum, &exponent) == 0.5;
    for (int k = 0; k < 3; ++k) {
        double scaled = std::ldexp(w[k] / sum, kFractionBits); // w / S <= 1 + 2^-24
        double q = std::round(scaled);
        exact = exact && q == scaled;
        auto whole = int32_t(q);
        f.high[k] = int16_t(whole >> kLowBits);
        f.low[k] = int16_t(whole & ((1 << kLowBits) - 1));
    }
    f.slack = exact ? 0 : kSlack;
    return f;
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
