// The AVX2 operations of vec_avx2.h with the estimate E by AVX-VNNI's byte dot
// products, which add up the four products of a pixel in 32 bits at once.
#pragma once

#include "codec/luminance.h"
#include "codec/simd/vec_avx2.h"

#include <immintrin.h>

#include <cstdint>

namespace grayscale::codec {
namespace { // internal linkage on purpose: see kernel_set.h

struct AvxVnni : Avx2 {
    // E at k = 22: q's balanced 8-bit digits (FixedGray::dot) times the pixel
    // bytes as they are, a pixel's four products summed without saturation;
    // the digits' sums are put in place by shifts, the highest first.
    static constexpr int kFractionBits = 22;
    static const FixedScale &ScaleOf(const FixedGray &f) { return f.dot; }
    struct Weights {
        V digit[3];
    };
    static Weights MakeWeights(const uint64_t (&m)[3]) {
        return {{_mm256_set1_epi32(int32_t(m[0])), _mm256_set1_epi32(int32_t(m[1])),
                 _mm256_set1_epi32(int32_t(m[2]))}};
    }
    static V Estimate(V px, const Weights &w) {
        V e = DotAdd(Zero(), px, w.digit[2]);
        e = DotAdd(_mm256_slli_epi32(e, 8), px, w.digit[1]);
        return DotAdd(_mm256_slli_epi32(e, 8), px, w.digit[0]);
    }
    // acc plus, per pixel, the sum of its four bytes times the four bytes of m
    // (signed), in 32 bits.
    static constexpr bool kHasDot = true;
    static V DotAdd(V acc, V px, V m) { return _mm256_dpbusd_avx_epi32(acc, px, m); }
};

} // namespace
} // namespace grayscale::codec
