// Row kernels: one unpacker and one packer, each a template on the widths of
// the gray and alpha fields, instantiated once per catalogue row. The format is
// chosen once per face; the per-pixel loops have no format branches.
#pragma once

#include "codec/catalogue.h"
#include "codec/luminance.h"
#include "codec/simd/kernel_set.h"
#include "codec/simd/path.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace grayscale::codec {

// Like the host's records, the pixel stores assume a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The reference gray values of count Bgra8 pixels, without the equal-channel copy.
inline void GrayRowScalar(const Luminance &luminance, const uint8_t *bgra, uint8_t *gray,
                          uint32_t count) {
    for (uint32_t x = 0; x < count; ++x, bgra += 4)
        gray[x] = luminance.Gray(bgra[2], bgra[1], bgra[0]);
}

namespace detail {

// A stored field of 1, 2, 4 or 8 bits widened to 0..255 (the bits repeated).
template <int Bits> constexpr uint32_t Widen(uint32_t v) {
    static_assert(Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8);
    return v * (255u / ((1u << Bits) - 1u));
}

template <int GrayBits, int AlphaBits> struct Field {
    static constexpr int kBits = GrayBits + AlphaBits;
    static constexpr uint32_t kAlphaMask = (1u << AlphaBits) - 1u;

    // One pixel's code (gray in the upper half) as its Bgra8 bytes, blue lowest.
    static constexpr uint32_t Bgra(uint32_t code) {
        uint32_t gray = 0, alpha = 0;
        if constexpr (GrayBits && AlphaBits) {
            gray = Widen<GrayBits>(code >> AlphaBits);
            alpha = Widen<AlphaBits>(code & kAlphaMask);
        } else if constexpr (GrayBits) {
            gray = Widen<GrayBits>(code);
            alpha = 255;
        } else {
            gray = alpha = Widen<AlphaBits>(code);
        }
        return gray * 0x010101u | alpha << 24;
    }
    static void Store(uint32_t code, uint8_t *out) {
        uint32_t bgra = Bgra(code); // one store: blue, green, red, alpha
        std::memcpy(out, &bgra, 4);
    }

    // One Bgra8 pixel's code from its gray value y: the top bits of y and of alpha.
    template <bool CopyEqualChannels> static uint32_t Code(const uint8_t *bgra, uint32_t y) {
        uint32_t code = 0;
        if constexpr (GrayBits) {
            static_assert(GrayBits <= 8, "only fields up to 8 bits are encoded");
            if constexpr (CopyEqualChannels)
                y = (bgra[0] == bgra[1] && bgra[1] == bgra[2]) ? bgra[2] : y;
            code = (y >> (8 - GrayBits)) << AlphaBits;
        }
        if constexpr (AlphaBits) code |= uint32_t(bgra[3]) >> (8 - AlphaBits);
        return code;
    }
};

template <int GrayBits, int AlphaBits>
void UnpackRow(const uint8_t *packed, uint8_t *pixels, uint32_t width) {
    using F = Field<GrayBits, AlphaBits>;
    constexpr int kBits = F::kBits;
    if constexpr (GrayBits == 16) {
        for (uint32_t x = 0; x < width; ++x, packed += 2, pixels += 8) {
            // Little-endian sample into blue, green and red; alpha the full word.
            const uint8_t px[8] = {packed[0], packed[1], packed[0], packed[1],
                                   packed[0], packed[1], 0xFF,      0xFF};
            std::memcpy(pixels, px, 8);
        }
    } else if constexpr (kBits >= 8) {
        for (uint32_t x = 0; x < width; ++x, pixels += 4) {
            uint32_t code = 0;
            for (int k = 0; k < kBits / 8; ++k) code = code << 8 | *packed++;
            F::Store(code, pixels);
        }
    } else {
        constexpr int kPerByte = 8 / kBits;
        constexpr uint32_t kMask = (1u << kBits) - 1u;
        uint32_t whole = width / kPerByte;
        for (uint32_t i = 0; i < whole; ++i) {
            uint32_t byte = packed[i];
            for (int k = 0; k < kPerByte; ++k, pixels += 4)
                F::Store(byte >> (8 - kBits * (k + 1)) & kMask, pixels);
        }
        // The last byte's bits beyond the row's last pixel are not read.
        for (uint32_t k = 0, rest = width % kPerByte; k < rest; ++k, pixels += 4)
            F::Store(uint32_t(packed[whole]) >> (8 - kBits * (k + 1)) & kMask, pixels);
    }
}

// Packs count pixels whose gray values are given (unused without a gray field).
template <int GrayBits, int AlphaBits, bool CopyEqualChannels>
void PackPixels(const uint8_t *pixels, const uint8_t *gray, uint8_t *packed, uint32_t count) {
    using F = Field<GrayBits, AlphaBits>;
    constexpr int kBits = F::kBits;
    auto code = [&](uint32_t x) {
        return F::template Code<CopyEqualChannels>(pixels + 4 * size_t(x), gray[x]);
    };
    if constexpr (kBits >= 8) {
        for (uint32_t x = 0; x < count; ++x) {
            uint32_t c = code(x);
            for (int k = kBits / 8 - 1; k >= 0; --k) *packed++ = uint8_t(c >> (8 * k));
        }
    } else {
        constexpr uint32_t kPerByte = 8 / kBits;
        uint32_t whole = count / kPerByte, x = 0;
        for (uint32_t i = 0; i < whole; ++i) {
            uint32_t byte = 0;
            for (uint32_t k = 0; k < kPerByte; ++k) byte = byte << kBits | code(x++);
            packed[i] = uint8_t(byte);
        }
        if (uint32_t rest = count % kPerByte) {
            uint32_t byte = 0;
            for (uint32_t k = 0; k < rest; ++k) byte = byte << kBits | code(x++);
            packed[whole] = uint8_t(byte << (8 - kBits * int(rest))); // trailing bits 0
        }
    }
}

// Gray values go chunk by chunk through the reference gray row, then into
// the bit packer; a chunk is a whole number of bytes at every pixel width.
template <int GrayBits, int AlphaBits, bool CopyEqualChannels>
void PackRow(const uint8_t *pixels, uint8_t *packed, uint32_t width, const Luminance &luminance) {
    constexpr uint32_t kChunk = 64;
    constexpr size_t kChunkBytes = kChunk * (GrayBits + AlphaBits) / 8;
    uint8_t gray[kChunk] = {};
    // Chunk pointers are formed from x, never stepped past the row's end.
    for (uint32_t x = 0; x < width; x += kChunk) {
        const uint8_t *in = pixels + 4 * size_t(x);
        uint8_t *out = packed + size_t(x / kChunk) * kChunkBytes;
        uint32_t count = width - x < kChunk ? width - x : kChunk;
        if constexpr (GrayBits != 0) GrayRowScalar(luminance, in, gray, count);
        PackPixels<GrayBits, AlphaBits, CopyEqualChannels>(in, gray, out, count);
    }
}

template <size_t I> constexpr UnpackRowFn UnpackerAt() {
    return &UnpackRow<kCatalogue[I].grayBits, kCatalogue[I].alphaBits>;
}
template <size_t I> constexpr PackRowFn PackerAt() {
    if constexpr (kCatalogue[I].encodable)
        return &PackRow<kCatalogue[I].grayBits, kCatalogue[I].alphaBits,
                        kCatalogue[I].CopiesEqualChannels()>;
    else
        return nullptr;
}
template <size_t... I> constexpr auto MakeUnpackers(std::index_sequence<I...>) {
    return std::array<UnpackRowFn, sizeof...(I)>{UnpackerAt<I>()...};
}
template <size_t... I> constexpr auto MakePackers(std::index_sequence<I...>) {
    return std::array<PackRowFn, sizeof...(I)>{PackerAt<I>()...};
}

} // namespace detail

// The scalar reference kernels, indexed like kCatalogue; a format that is not
// encodable has no packer.
inline constexpr auto kUnpackers = detail::MakeUnpackers(std::make_index_sequence<kFormatCount>{});
inline constexpr auto kPackers = detail::MakePackers(std::make_index_sequence<kFormatCount>{});

// The kernels of a path: the reference ones for Scalar; the path's SIMD twins
// and the per-byte tables otherwise. path must be available.
UnpackRowFn UnpackerFor(const FormatInfo &format, SimdPath path = BestPath());
PackRowFn PackerFor(const FormatInfo &format, SimdPath path = BestPath());
// The packer of a level of rows of width pixels: rows narrower than
// kScalarRowsBelow go by the reference one, which sets up no vector constants
// (measured per call: faster up to 6 pixels, even at 8).
inline constexpr uint32_t kScalarRowsBelow = 8;
PackLevelFn LevelPackerFor(const FormatInfo &format, uint32_t width, SimdPath path = BestPath());

} // namespace grayscale::codec
