#include "codec/luminance.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grayscale::codec {

bool GrayPathAvailable(GrayPath path) {
#if defined(__SSE2__)
    (void)path;
    return true;
#else
    return path == GrayPath::Scalar;
#endif
}

GrayPath Luminance::BestPath() {
    return GrayPathAvailable(GrayPath::Sse2) ? GrayPath::Sse2 : GrayPath::Scalar;
}

Luminance::Luminance(const CompressParams &params, GrayPath path)
    : red_(params.fWeightingRed), green_(params.fWeightingGreen), blue_(params.fWeightingBlue),
      sum_(RoundToFloat((double(params.fWeightingRed) + double(params.fWeightingGreen)) +
                        double(params.fWeightingBlue))),
      row_(&ScalarRow) {
#if defined(__SSE2__)
    if (path == GrayPath::Sse2) row_ = &Sse2Row;
#else
    (void)path;
#endif
    if (sum_ == 0.0) {
        // A zero sum gives gray 0 everywhere; 0/0 and x/0 would give NaN and infinity.
        red_ = green_ = blue_ = 0.0;
        sum_ = 1.0;
    }
}

void Luminance::ScalarRow(const Luminance &l, const uint8_t *bgra, uint8_t *gray,
                          uint32_t count) {
    for (uint32_t x = 0; x < count; ++x, bgra += 4) gray[x] = l.Gray(bgra[2], bgra[1], bgra[0]);
}

#if defined(__SSE2__)
void Luminance::Sse2Row(const Luminance &l, const uint8_t *bgra, uint8_t *gray, uint32_t count) {
    const __m128d red = _mm_set1_pd(l.red_), green = _mm_set1_pd(l.green_),
                  blue = _mm_set1_pd(l.blue_), sum = _mm_set1_pd(l.sum_);
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    // Two pixels per lane pair, exactly the scalar Gray's operations.
    auto two = [&](__m128i b, __m128i g, __m128i r) {
        __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(r), red),
                                          _mm_mul_pd(_mm_cvtepi32_pd(g), green)),
                               _mm_mul_pd(_mm_cvtepi32_pd(b), blue));
        v = _mm_div_pd(v, sum);
        v = _mm_min_pd(_mm_max_pd(v, zero), top); // max gives its second operand for NaN
        return _mm_cvttpd_epi32(v);
    };
    uint32_t x = 0;
    for (; x + 4 <= count; x += 4, bgra += 16) {
        __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bgra));
        __m128i b = _mm_and_si128(px, byteMask);
        __m128i g = _mm_and_si128(_mm_srli_epi32(px, 8), byteMask);
        __m128i r = _mm_and_si128(_mm_srli_epi32(px, 16), byteMask);
        __m128i low = two(b, g, r);
        __m128i high = two(_mm_shuffle_epi32(b, 0xEE), _mm_shuffle_epi32(g, 0xEE),
                           _mm_shuffle_epi32(r, 0xEE));
        __m128i four = _mm_unpacklo_epi64(low, high);
        four = _mm_packus_epi16(_mm_packs_epi32(four, four), four);
        int word = _mm_cvtsi128_si32(four);
        std::memcpy(gray + x, &word, 4);
    }
    for (; x < count; ++x, bgra += 4) gray[x] = l.Gray(bgra[2], bgra[1], bgra[0]);
}
#endif

} // namespace grayscale::codec
