// Unpacking by per-byte tables for the formats of 1 and 2 bits per pixel: each
// packed byte indexes the Bgra8 bytes of all its pixels, built at compile time
// from the reference kernel's widening.
#include "codec/kernels.h"

#include <cstring>

namespace grayscale::codec {
namespace {

template <int GrayBits, int AlphaBits> struct ByteTable {
    static constexpr int kBits = GrayBits + AlphaBits;
    static constexpr int kPerByte = 8 / kBits;
    uint8_t pixels[256][4 * kPerByte];

    constexpr ByteTable() : pixels{} {
        for (uint32_t byte = 0; byte < 256; ++byte)
            for (int k = 0; k < kPerByte; ++k) {
                uint32_t code = byte >> (8 - kBits * (k + 1)) & ((1u << kBits) - 1u);
                uint32_t bgra = detail::Field<GrayBits, AlphaBits>::Bgra(code);
                for (int c = 0; c < 4; ++c) pixels[byte][4 * k + c] = uint8_t(bgra >> (8 * c));
            }
    }
};
template <int GrayBits, int AlphaBits> constexpr ByteTable<GrayBits, AlphaBits> kTable{};

template <int GrayBits, int AlphaBits>
void UnpackByTable(const uint8_t *packed, uint8_t *pixels, uint32_t width) {
    using Table = ByteTable<GrayBits, AlphaBits>;
    constexpr uint32_t kPerByte = Table::kPerByte, kOut = 4 * kPerByte;
    const auto &table = kTable<GrayBits, AlphaBits>.pixels;
    const uint32_t whole = width / kPerByte;
    for (uint32_t i = 0; i < whole; ++i)
        std::memcpy(pixels + size_t(i) * kOut, table[packed[i]], kOut);
    // The last byte's pixels beyond the row's end are not written.
    if (uint32_t rest = width % kPerByte)
        std::memcpy(pixels + size_t(whole) * kOut, table[packed[whole]], 4 * size_t(rest));
}

template <size_t I> constexpr UnpackRowFn TableAt() {
    constexpr FormatInfo f = kCatalogue[I];
    if constexpr (!HasSimdUnpacker(f))
        return &UnpackByTable<f.grayBits, f.alphaBits>;
    else
        return nullptr;
}
template <size_t... I> constexpr auto MakeTables(std::index_sequence<I...>) {
    return std::array<UnpackRowFn, sizeof...(I)>{TableAt<I>()...};
}
constexpr auto kTableUnpackers = MakeTables(std::make_index_sequence<kFormatCount>{});

} // namespace

UnpackRowFn TableUnpacker(size_t formatIndex) { return kTableUnpackers[formatIndex]; }

} // namespace grayscale::codec
