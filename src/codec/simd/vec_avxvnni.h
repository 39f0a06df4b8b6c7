// The AVX2 operations of vec_avx2.h with the estimate E by AVX-VNNI's byte dot
// products, which add up the four products of a pixel in 32 bits at once;
// WithDot, the estimate over any vector type with such a dot product.
#pragma once

#include "codec/luminance.h"
#include "codec/simd/vec_avx2.h"

#include <immintrin.h>

#include <cstdint>

namespace grayscale::codec {
namespace { // internal linkage on purpose: see kernel_set.h

// E at k = 22: q's balanced 8-bit digits (FixedGray::dot) times the pixel
// bytes as they are, a pixel's four products summed without saturation; the
// digits' sums are put in place by shifts, the highest first. Ops::DotAdd adds
// to acc, per pixel, the sum of its four bytes times the four bytes of m
// (signed), in 32 bits.
template <class Ops> struct WithDot : Ops {
    using V = typename Ops::V;
    static constexpr int kFractionBits = 22;
    static const FixedScale &ScaleOf(const FixedGray &f) { return f.dot; }
    struct Weights {
        V digit[3];
    };
    static Weights MakeWeights(const uint64_t (&m)[3]) {
        return {{Ops::Set32(int32_t(m[0])), Ops::Set32(int32_t(m[1])), Ops::Set32(int32_t(m[2]))}};
    }
    static V Estimate(V px, const Weights &w) {
        V e = Ops::DotAdd(Ops::Zero(), px, w.digit[2]);
        e = Ops::DotAdd(Ops::template Shl32<8>(e), px, w.digit[1]);
        return Ops::DotAdd(Ops::template Shl32<8>(e), px, w.digit[0]);
    }
    static constexpr bool kHasDot = true;
};

struct AvxVnniOps : Avx2 {
    static V DotAdd(V acc, V px, V m) { return _mm256_dpbusd_avx_epi32(acc, px, m); }
};
using AvxVnni = WithDot<AvxVnniOps>;

} // namespace
} // namespace grayscale::codec
