// Number conversions every layer shares.
#pragma once

#include <limits>

namespace grayscale {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

// double -> float with IEEE rounding, defined also beyond float's range (where a
// plain conversion is undefined behaviour in C++).
constexpr float RoundToFloat(double d) {
    constexpr double kHalfwayToInfinity = 0x1.ffffffp+127; // ties to even: onto 2^128
    if (d >= kHalfwayToInfinity) return std::numeric_limits<float>::infinity();
    if (d <= -kHalfwayToInfinity) return -std::numeric_limits<float>::infinity();
    return float(d);
}

} // namespace grayscale
