// The gray value of a colour: the weighted luminance ((R*wR + G*wG) + B*wB) / S
// in double precision, S the float-rounded sum of the three float weights.
#pragma once

#include "base/numeric.h"

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale::codec {

// The scalar path is the reference; the SSE2 twin gives the same bytes, since
// both do the same IEEE double operations in the same order.
enum class GrayPath { Scalar, Sse2 };
bool GrayPathAvailable(GrayPath path);

class Luminance {
public:
    // The fastest available path unless one is asked for (tests, benchmarks).
    explicit Luminance(const CompressParams &params, GrayPath path = BestPath());

    // Truncated toward zero. Weights that put L outside 0..255 (negative, huge,
    // infinite) clamp to that range, NaN gives 0.
    uint8_t Gray(uint8_t red, uint8_t green, uint8_t blue) const {
        double l = ((red * red_ + green * green_) + blue * blue_) / sum_;
        l = l > 0.0 ? l : 0.0;
        l = l < 255.0 ? l : 255.0;
        return uint8_t(l);
    }
    // The gray values of count Bgra8 pixels.
    void GrayRow(const uint8_t *bgra, uint8_t *gray, uint32_t count) const {
        row_(*this, bgra, gray, count);
    }

private:
    using RowFn = void (*)(const Luminance &, const uint8_t *, uint8_t *, uint32_t);
    static GrayPath BestPath();
    static void ScalarRow(const Luminance &l, const uint8_t *bgra, uint8_t *gray, uint32_t count);
#if defined(__SSE2__)
    static void Sse2Row(const Luminance &l, const uint8_t *bgra, uint8_t *gray, uint32_t count);
#endif

    double red_, green_, blue_, sum_;
    RowFn row_;
};

} // namespace grayscale::codec
