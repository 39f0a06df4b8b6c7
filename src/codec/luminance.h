// The gray value of a colour: the weighted luminance ((R*wR + G*wG) + B*wB) / S
// in double precision, S the float-rounded sum of the three float weights.
#pragma once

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

class Luminance {
public:
    explicit Luminance(const CompressParams &params)
        : red_(params.fWeightingRed), green_(params.fWeightingGreen),
          blue_(params.fWeightingBlue),
          sum_(RoundToFloat((double(params.fWeightingRed) + double(params.fWeightingGreen)) +
                            double(params.fWeightingBlue))) {
        if (sum_ == 0.0) {
            // A zero sum gives gray 0 everywhere; 0/0 and x/0 would give NaN and infinity.
            red_ = green_ = blue_ = 0.0;
            sum_ = 1.0;
        }
    }

    // Truncated toward zero. Weights that put L outside 0..255 (negative, huge,
    // infinite) clamp to that range, NaN gives 0.
    uint8_t Gray(uint8_t red, uint8_t green, uint8_t blue) const {
        double l = ((red * red_ + green * green_) + blue * blue_) / sum_;
        l = l > 0.0 ? l : 0.0;
        l = l < 255.0 ? l : 255.0;
        return uint8_t(l);
    }

private:
    double red_, green_, blue_, sum_;
};

} // namespace grayscale::codec
