// The operations of the gray and pack kernels (rows.h) on 512-bit vectors
// (AVX-512 F, BW, DQ and VNNI), the estimate by byte dot products (WithDot).
// Compares give vectors of all-ones lanes like the narrower paths, from the
// mask registers; the unpacks and packs work per 128-bit lane, and
// WordsToBytes, StorePacked and Order put pixels back into memory order.
// Decoding is bound by memory: this path has no unpackers of its own.
#pragma once

#include "codec/luminance.h"
#include "codec/simd/vec_avxvnni.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace grayscale::codec {
namespace { // internal linkage on purpose: see kernel_set.h

struct Avx512Ops {
    using V = __m512i;
    static constexpr uint32_t kBytes = 64;
    static constexpr bool kUnpacks = false;

    static V Load(const uint8_t *p) { return _mm512_loadu_si512(p); }
    static void Store(uint8_t *p, V v) { _mm512_storeu_si512(p, v); }
    static V Zero() { return _mm512_setzero_si512(); }
    static V Set8(uint8_t x) { return _mm512_set1_epi8(char(x)); }
    static V Set16(uint16_t x) { return _mm512_set1_epi16(short(x)); }
    static V Set32(int32_t x) { return _mm512_set1_epi32(x); }
    static V Set64(uint64_t x) { return _mm512_set1_epi64(int64_t(x)); }
    static V DotAdd(V acc, V px, V m) { return _mm512_dpbusd_epi32(acc, px, m); }

    static V And(V a, V b) { return _mm512_and_si512(a, b); }
    static V Or(V a, V b) { return _mm512_or_si512(a, b); }
    static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
    static V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); } // ~a & b
    static V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    template <int N> static V Shl16(V a) { return _mm512_slli_epi16(a, N); }
    template <int N> static V Shr16(V a) { return _mm512_srli_epi16(a, N); }
    template <int N> static V Shl32(V a) { return _mm512_slli_epi32(a, N); }
    template <int N> static V Shr32(V a) { return _mm512_srli_epi32(a, N); }
    template <int N> static V Sar32(V a) { return _mm512_srai_epi32(a, N); }
    static V Packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    static V Packus16(V a, V b) { return _mm512_packus_epi16(a, b); }
    static V Eq8(V a, V b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
    static V Eq32(V a, V b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
    static V Gt32(V a, V b) { return _mm512_movm_epi32(_mm512_cmpgt_epi32_mask(a, b)); }
    static constexpr bool kHasMax32 = true;
    static V Max32(V a, V b) { return _mm512_max_epi32(a, b); }
    static V Min32(V a, V b) { return _mm512_min_epi32(a, b); }
    static int Lanes32(V mask) { return int(_mm512_movepi32_mask(mask)); }
    static uint64_t TopBits8(V v) { return uint64_t(_mm512_movepi8_mask(v)); }
    static V ReverseBytesInQwords(V v) {
        const V reverse = _mm512_broadcast_i32x4(
            _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
        return _mm512_shuffle_epi8(v, reverse);
    }
    static V Select(V mask, V a, V b) {
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), b, a);
    }

    static V Lo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V Hi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    // Two vectors of 16-bit values from Packs32 into bytes, saturated, in
    // order: each 128-bit lane then holds four pixels of each of the four
    // vectors packed, which go back to their places as 32-bit groups.
    static V WordsToBytes(V a, V b) {
        const V order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return _mm512_permutexvar_epi32(order, _mm512_packus_epi16(a, b));
    }
    static V ExactGray(V px, const double (&w)[4]) {
        const V mask = Set32(0xFF);
        const V channels[3] = {And(Shr32<16>(px), mask), And(Shr32<8>(px), mask), And(px, mask)};
        __m256i half[2];
        for (int h = 0; h < 2; ++h) {
            __m512d l = _mm512_setzero_pd();
            for (int c = 0; c < 3; ++c) {
                const __m256i x = h ? _mm512_extracti64x4_epi64(channels[c], 1)
                                    : _mm512_castsi512_si256(channels[c]);
                const __m512d product = _mm512_mul_pd(_mm512_cvtepi32_pd(x), _mm512_set1_pd(w[c]));
                l = c ? _mm512_add_pd(l, product) : product;
            }
            l = _mm512_div_pd(l, _mm512_set1_pd(w[3]));
            l = _mm512_min_pd(_mm512_max_pd(l, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
            half[h] = _mm512_cvttpd_epi32(l);
        }
        return _mm512_inserti64x4(_mm512_castsi256_si512(half[0]), half[1], 1);
    }
    // MergeFields of vec_avx2.h, by the same byte multiplies.
    template <int Bits> static V MergeFields(V code) {
        if constexpr (Bits == 4)
            return _mm512_maddubs_epi16(code, _mm512_set1_epi16(0x0110));
        else
            return _mm512_madd_epi16(_mm512_maddubs_epi16(code, _mm512_set1_epi32(0x01041040)),
                                     _mm512_set1_epi16(1));
    }
    // The results of in-lane packs of one vector: N / 4 bytes (N is 16 or 32)
    // from the start of each 128-bit lane.
    template <uint32_t N> static void StorePacked(uint8_t *p, V v) {
        static_assert(N == 16 || N == 32);
        if constexpr (N == 32) {
            const V first = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 0, 0, 0, 0), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_castsi512_si256(first));
        } else {
            const V first = _mm512_permutexvar_epi32(
                _mm512_setr_epi32(0, 4, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm512_castsi512_si128(first));
        }
    }
    // The low and high unpacks of vectors in memory order, into memory order.
    static void Order(V &lo, V &hi) {
        const V first =
            _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), hi);
        hi = _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), hi);
        lo = first;
    }
};
using Avx512 = WithDot<Avx512Ops>;

} // namespace
} // namespace grayscale::codec
