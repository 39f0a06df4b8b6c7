// The catalogue of the thirteen packed gray/alpha formats: the one table from
// which registration order, strides, the format queries, the choice of decoder
// and encoder, and the parameters page's order are all derived.
#pragma once

#include <grayscale/plugin_api.h>

#include <cstddef>
#include <cstdint>

namespace grayscale::codec {

struct FormatInfo {
    uint32_t fourCC;
    const char *name;        // the code without its padding, e.g. "AG4"
    uint8_t grayBits;        // 0 when the format has no gray field
    uint8_t alphaBits;       // 0 when the format has no alpha field
    bool encodable;
    float bitsPerPixelQuery; // the "BitsPerPixel" answer; 0 when the query has none

    constexpr int BitsPerPixel() const { return grayBits + alphaBits; }
    // Decoding widens to 16-bit channels only where a stored field is wider than 8 bits.
    constexpr ChannelFormat DecodedChannelFormat() const {
        return grayBits > 8 ? Channel16 : Channel8;
    }
    // Bgra16 or Bgra8.
    constexpr int DecodedBytesPerPixel() const {
        return DecodedChannelFormat() == Channel16 ? 8 : 4;
    }
    constexpr DataType DecodedDataType() const { return alphaBits ? WithAlpha : Opaque; }
    // An 8-bit gray field stores a pixel whose three channels agree as that byte,
    // bypassing the luminance (which can land one below it).
    constexpr bool CopiesEqualChannels() const { return grayBits == 8; }
};

inline constexpr FormatInfo kCatalogue[] = {
    {KX_FOURCC('G', '1', ' ', ' '), "G1", 1, 0, true, 1.0f},
    {KX_FOURCC('G', '2', ' ', ' '), "G2", 2, 0, true, 2.0f},
    {KX_FOURCC('G', '4', ' ', ' '), "G4", 4, 0, true, 4.0f},
    {KX_FOURCC('G', '8', ' ', ' '), "G8", 8, 0, true, 8.0f},
    {KX_FOURCC('G', '1', '6', ' '), "G16", 16, 0, false, 16.0f},
    {KX_FOURCC('A', 'G', '1', ' '), "AG1", 1, 1, true, 2.0f},
    {KX_FOURCC('A', 'G', '2', ' '), "AG2", 2, 2, true, 4.0f},
    {KX_FOURCC('A', 'G', '4', ' '), "AG4", 4, 4, true, 8.0f},
    {KX_FOURCC('A', 'G', '8', ' '), "AG8", 8, 8, true, 16.0f},
    {KX_FOURCC('A', '1', ' ', ' '), "A1", 0, 1, true, 0.0f},
    {KX_FOURCC('A', '2', ' ', ' '), "A2", 0, 2, true, 0.0f},
    {KX_FOURCC('A', '4', ' ', ' '), "A4", 0, 4, true, 0.0f},
    {KX_FOURCC('A', '8', ' ', ' '), "A8", 0, 8, true, 0.0f},
};
inline constexpr size_t kFormatCount = sizeof(kCatalogue) / sizeof(kCatalogue[0]);

// Exact 32-bit comparison: letter case and padding count. Null when unknown.
constexpr const FormatInfo *FindFormat(uint32_t fourCC) {
    for (const FormatInfo &f : kCatalogue)
        if (f.fourCC == fourCC) return &f;
    return nullptr;
}

constexpr size_t IndexOf(const FormatInfo &format) { return size_t(&format - kCatalogue); }

// The encodable formats in catalogue order, numbered 0, 1, 2, ...: the order of
// the parameters page's radio buttons.
inline constexpr size_t kEncodableCount = [] {
    size_t n = 0;
    for (const FormatInfo &f : kCatalogue) n += f.encodable ? 1 : 0;
    return n;
}();
constexpr const FormatInfo *EncodableAt(size_t index) {
    for (const FormatInfo &f : kCatalogue)
        if (f.encodable && index-- == 0) return &f;
    return nullptr;
}

static_assert(kFormatCount == 13);
static_assert(kEncodableCount == 12);
static_assert([] {
    for (const FormatInfo &f : kCatalogue) {
        if (f.grayBits && f.alphaBits && f.grayBits != f.alphaBits) return false; // AG: equal halves
        int bpp = f.BitsPerPixel();
        if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16) return false;
        if (f.bitsPerPixelQuery != 0.0f && f.bitsPerPixelQuery != float(bpp)) return false;
    }
    return true;
}());

} // namespace grayscale::codec
