// The SSE2 operations the generic row kernels are written in (rows.h). Lane
// order is plain: every operation keeps pixels in memory order.
#pragma once

#include "codec/luminance.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace grayscale::codec {
namespace { // internal linkage on purpose: see kernel_set.h

struct Sse2 {
    using V = __m128i;
    static constexpr uint32_t kBytes = 16;
    static constexpr bool kUnpacks = true; // has the unpackers' operations

    static V Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
    static void Store(uint8_t *p, V v) { _mm_storeu_si128(reinterpret_cast<V *>(p), v); }
    // Into memory without reading its cache line first (p aligned to kBytes);
    // FencePastCache orders these stores before those that follow.
    static void StorePastCache(uint8_t *p, V v) { _mm_stream_si128(reinterpret_cast<V *>(p), v); }
    static void FencePastCache() { _mm_sfence(); }
    static V Zero() { return _mm_setzero_si128(); }
    static V Set8(uint8_t x) { return _mm_set1_epi8(char(x)); }
    static V Set16(uint16_t x) { return _mm_set1_epi16(short(x)); }
    static V Set32(int32_t x) { return _mm_set1_epi32(x); }
    static V Set64(uint64_t x) { return _mm_set1_epi64x(int64_t(x)); }
    // The estimate E of FixedGray at k = 23: each q as 14-bit halves, multiplied
    // as 16-bit words; each pixel's two pair sums added at the end.
    static constexpr int kFractionBits = 23;
    static const FixedScale &ScaleOf(const FixedGray &f) { return f.fine; }
    static constexpr bool kHasDot = false; // byte dot products, see vec_avxvnni.h
    struct Weights {
        V high, low;
    };
    static Weights MakeWeights(const uint64_t (&m)[3]) {
        return {_mm_set1_epi64x(int64_t(m[0])), _mm_set1_epi64x(int64_t(m[1]))};
    }
    static V Estimate(V px, const Weights &w) {
        auto products = [&](V words) {
            return _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(words, w.high), 14),
                                 _mm_madd_epi16(words, w.low));
        };
        const V zero = _mm_setzero_si128();
        return PairSums(products(_mm_unpacklo_epi8(px, zero)),
                        products(_mm_unpackhi_epi8(px, zero)));
    }

    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); } // ~a & b
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    template <int N> static V Shl16(V a) { return _mm_slli_epi16(a, N); }
    template <int N> static V Shr16(V a) { return _mm_srli_epi16(a, N); }
    template <int N> static V Shl32(V a) { return _mm_slli_epi32(a, N); }
    template <int N> static V Shr32(V a) { return _mm_srli_epi32(a, N); }
    template <int N> static V Sar32(V a) { return _mm_srai_epi32(a, N); }
    static V Packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V Packus16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V Eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V Eq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static V Gt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    // pmaxsd and pminsd came with SSE4.1: here a compare and a select each.
    static constexpr bool kHasMax32 = false;
    static V Max32(V a, V b) { return Select(Gt32(a, b), a, b); }
    static V Min32(V a, V b) { return Select(Gt32(a, b), b, a); }
    static int Lanes32(V mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }
    static uint32_t TopBits8(V v) { return uint32_t(_mm_movemask_epi8(v)); }
    static V ReverseBytesInQwords(V v) {
        const V words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)),
                                            _MM_SHUFFLE(0, 1, 2, 3));
        return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
    }
    static V Select(V mask, V a, V b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }

    static V Lo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V Hi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V Lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V Hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V Lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V Hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V Madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    // Sums of adjacent 32-bit pairs: a's pairs, then b's.
    static V PairSums(V a, V b) {
        __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    // Two vectors of 16-bit values from Packs32 into bytes, saturated, in order.
    static V WordsToBytes(V a, V b) { return _mm_packus_epi16(a, b); }
    // The luminance of each pixel in the reference's double operations, clamped
    // and truncated like it (max gives its second operand for NaN).
    static V ExactGray(V px, const double (&w)[4]) {
        const V mask = Set32(0xFF);
        const V channels[3] = {And(Shr32<16>(px), mask), And(Shr32<8>(px), mask), And(px, mask)};
        V half[2];
        for (int h = 0; h < 2; ++h) {
            __m128d l = _mm_setzero_pd();
            for (int c = 0; c < 3; ++c) {
                const V x =
                    h ? _mm_shuffle_epi32(channels[c], _MM_SHUFFLE(3, 2, 3, 2)) : channels[c];
                const __m128d product = _mm_mul_pd(_mm_cvtepi32_pd(x), _mm_set1_pd(w[c]));
                l = c ? _mm_add_pd(l, product) : product;
            }
            l = _mm_div_pd(l, _mm_set1_pd(w[3]));
            l = _mm_min_pd(_mm_max_pd(l, _mm_setzero_pd()), _mm_set1_pd(255.0));
            half[h] = _mm_cvttpd_epi32(l);
        }
        return _mm_unpacklo_epi64(half[0], half[1]);
    }
    // Before and after the interleaving unpacks, for wider vectors whose
    // unpacks work per 128-bit lane; nothing to do here.
    static V Spread(V a) { return a; }
    // Neighbouring fields of Bits (2 or 4) bits, one per byte, merged in lanes
    // of 16, then 32 bits until a lane's low byte holds 8 / Bits of them, the
    // first on top.
    template <int Bits> static V MergeFields(V code) {
        V v = And(Or(Shl16<Bits>(code), Shr16<8>(code)), Set16(0xFF));
        if constexpr (Bits == 2) v = And(Or(Shl32<2 * Bits>(v), Shr32<16>(v)), Set32(0xFF));
        return v;
    }
    // The first N bytes (4 or 8) of the results of in-lane packs of one vector.
    template <uint32_t N> static void StorePacked(uint8_t *p, V v) {
        static_assert(N == 4 || N == 8);
        if constexpr (N == 8) {
            _mm_storel_epi64(reinterpret_cast<V *>(p), v);
        } else {
            const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(v));
            std::memcpy(p, &bytes, N);
        }
    }
    static void Order(V &, V &) {}
};

} // namespace
} // namespace grayscale::codec
