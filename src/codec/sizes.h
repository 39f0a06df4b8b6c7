// Byte counts of levels, checked once per face so that no size the host sees
// or the kernels use can overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace grayscale::codec {

// Nothing larger than a 32-bit address space can be handed out by a 32-bit host.
inline constexpr uint64_t kMaxLevelBytes = UINT32_MAX;

// Bytes of one packed row: rows start on byte boundaries.
constexpr uint64_t PackedStride(uint64_t width, int bitsPerPixel) {
    return (width * uint64_t(bitsPerPixel) + 7) / 8;
}

struct DecodeSizes {
    size_t sourceStride;      // packed bytes per source row
    size_t destinationStride; // Bgra8 or Bgra16 bytes per row
    size_t destinationBytes;
};

// Null when the decoded level would not fit a 32-bit address space.
inline std::optional<DecodeSizes> DecodeSizesFor(uint32_t width, uint32_t height,
                                                 int bitsPerPixel, int bytesPerPixel) {
    uint64_t row = uint64_t(width) * uint64_t(bytesPerPixel);
    uint64_t bytes = row * height;
    if (bytes > kMaxLevelBytes) return std::nullopt;
    // The packed source never needs more bytes than its decoded form.
    return DecodeSizes{size_t(PackedStride(width, bitsPerPixel)), size_t(row), size_t(bytes)};
}

struct EncodeSizes {
    int32_t width, height;
    int32_t stride;   // (width * bits + 7) / 8
    int32_t byteSize; // stride * height
};

// The host computes packed sizes in signed 32-bit arithmetic; null when any
// step of it (or the Bgra8 source level) would overflow.
inline std::optional<EncodeSizes> EncodeSizesFor(uint32_t width, uint32_t height,
                                                 int bitsPerPixel) {
    constexpr uint64_t kMax = INT32_MAX;
    uint64_t scaled = uint64_t(width) * uint64_t(bitsPerPixel) + 7;
    uint64_t stride = scaled / 8;
    if (width > kMax || height > kMax || scaled > kMax || stride * height > kMax ||
        uint64_t(width) * 4 * height > kMaxLevelBytes)
        return std::nullopt;
    return EncodeSizes{int32_t(width), int32_t(height), int32_t(stride), int32_t(stride * height)};
}

} // namespace grayscale::codec
