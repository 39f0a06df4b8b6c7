// The AVX2 twin of vec_sse2.h: the same operations on 256-bit vectors. The
// unpacks and packs work per 128-bit lane; Spread, Order and PackBytes put
// pixels back into memory order.
#pragma once

#include "codec/luminance.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace grayscale::codec {
namespace { // internal linkage on purpose: see kernel_set.h

struct Avx2 {
    using V = __m256i;
    static constexpr uint32_t kBytes = 32;
    static constexpr bool kUnpacks = true; // has the unpackers' operations

    static V Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
    static void Store(uint8_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }
    // Into memory without reading its cache line first (p aligned to kBytes);
    // FencePastCache orders these stores before those that follow.
    static void StorePastCache(uint8_t *p, V v) {
        _mm256_stream_si256(reinterpret_cast<V *>(p), v);
    }
    static void FencePastCache() { _mm_sfence(); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Set8(uint8_t x) { return _mm256_set1_epi8(char(x)); }
    static V Set16(uint16_t x) { return _mm256_set1_epi16(short(x)); }
    static V Set32(int32_t x) { return _mm256_set1_epi32(x); }
    static V Set64(uint64_t x) { return _mm256_set1_epi64x(int64_t(x)); }
    // The estimate E of FixedGray at k = 20: q's balanced digits (-64..63, the
    // top one up to 64; FixedGray::coarse) multiplied with the pixel bytes
    // as they are: a pair of products never exceeds 255 * 128 in magnitude, so
    // the 16-bit sums do not saturate; each digit's pair sums are then added
    // and scaled in one 16-bit multiply-add.
    static constexpr int kFractionBits = 20;
    static const FixedScale &ScaleOf(const FixedGray &f) { return f.coarse; }
    static constexpr bool kHasDot = false; // byte dot products, see vec_avxvnni.h
    struct Weights {
        V digit[3], place[3]; // each digit's place value: 1, 2^7, 2^14
    };
    static Weights MakeWeights(const uint64_t (&m)[3]) {
        return {{_mm256_set1_epi32(int32_t(m[0])), _mm256_set1_epi32(int32_t(m[1])),
                 _mm256_set1_epi32(int32_t(m[2]))},
                {_mm256_set1_epi16(1), _mm256_set1_epi16(128), _mm256_set1_epi16(16384)}};
    }
    static V Estimate(V px, const Weights &w) {
        auto digit = [&](int d) {
            return _mm256_madd_epi16(_mm256_maddubs_epi16(px, w.digit[d]), w.place[d]);
        };
        return _mm256_add_epi32(_mm256_add_epi32(digit(0), digit(1)), digit(2));
    }

    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); } // ~a & b
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    template <int N> static V Shl16(V a) { return _mm256_slli_epi16(a, N); }
    template <int N> static V Shr16(V a) { return _mm256_srli_epi16(a, N); }
    template <int N> static V Shl32(V a) { return _mm256_slli_epi32(a, N); }
    template <int N> static V Shr32(V a) { return _mm256_srli_epi32(a, N); }
    template <int N> static V Sar32(V a) { return _mm256_srai_epi32(a, N); }
    static V Packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V Packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V Eq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V Eq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    static V Gt32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static constexpr bool kHasMax32 = true;
    static V Max32(V a, V b) { return _mm256_max_epi32(a, b); }
    static V Min32(V a, V b) { return _mm256_min_epi32(a, b); }
    static int Lanes32(V mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(mask)); }
    static uint32_t TopBits8(V v) { return uint32_t(_mm256_movemask_epi8(v)); }
    static V ReverseBytesInQwords(V v) {
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                                       10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13,
                                                       12, 11, 10, 9, 8));
    }
    static V Select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }

    static V Lo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V Hi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V Lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V Hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V Lo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V Hi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V Madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V PairSums(V a, V b) {
        __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
        return _mm256_add_epi32(
            _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    static V WordsToBytes(V a, V b) {
        V packed = _mm256_packus_epi16(a, b);
        return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
    static V ExactGray(V px, const double (&w)[4]) {
        const V mask = Set32(0xFF);
        const V channels[3] = {And(Shr32<16>(px), mask), And(Shr32<8>(px), mask), And(px, mask)};
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
            __m256d l = _mm256_setzero_pd();
            for (int c = 0; c < 3; ++c) {
                const __m128i x = h ? _mm256_extracti128_si256(channels[c], 1)
                                    : _mm256_castsi256_si128(channels[c]);
                const __m256d product = _mm256_mul_pd(_mm256_cvtepi32_pd(x), _mm256_set1_pd(w[c]));
                l = c ? _mm256_add_pd(l, product) : product;
            }
            l = _mm256_div_pd(l, _mm256_set1_pd(w[3]));
            l = _mm256_min_pd(_mm256_max_pd(l, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
            half[h] = _mm256_cvttpd_epi32(l);
        }
        return _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
    }
    // Quarters 0 2 1 3, so that two levels of unpacks yield lanes of neighbours.
    static V Spread(V a) { return _mm256_permute4x64_epi64(a, _MM_SHUFFLE(3, 1, 2, 0)); }
    // MergeFields of vec_sse2.h by byte multiplies: each field times its place
    // value, neighbours summed (in pairs, then pairs of pairs for 2-bit fields).
    template <int Bits> static V MergeFields(V code) {
        if constexpr (Bits == 4)
            return _mm256_maddubs_epi16(code, _mm256_set1_epi16(0x0110));
        else
            return _mm256_madd_epi16(_mm256_maddubs_epi16(code, _mm256_set1_epi32(0x01041040)),
                                     _mm256_set1_epi16(1));
    }
    // The results of in-lane packs of one vector: N / 2 bytes (N is 8 or 16)
    // from the start of each lane.
    template <uint32_t N> static void StorePacked(uint8_t *p, V v) {
        static_assert(N == 8 || N == 16);
        if constexpr (N == 16) {
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(p),
                _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, _MM_SHUFFLE(0, 0, 2, 0))));
        } else {
            const V both =
                _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(both));
        }
    }
    // Two unpacked results, lanes (0, 2) and (1, 3), into memory order.
    static void Order(V &lo, V &hi) {
        V first = _mm256_permute2x128_si256(lo, hi, 0x20);
        hi = _mm256_permute2x128_si256(lo, hi, 0x31);
        lo = first;
    }
};

} // namespace
} // namespace grayscale::codec
