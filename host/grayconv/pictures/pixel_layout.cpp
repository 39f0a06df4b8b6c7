/*
 * Finds which layouts can store a level without loss, and copies its rows out in a chosen one.
 * ExactLayouts scans the pixels once and lists the candidates, smallest first, so a writer can
 * take the first it supports. RowsInLayout then picks and reorders channels by a table, for a band
 * of rows at a time if wanted. Levels come in as four channels per pixel: blue, green, red, alpha.
 */
#include "pictures/pixel_layout.h"

#include <cstring>

namespace grayconv {

const char *LayoutName(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Gray8: return "8-bit gray";
    case PixelLayout::GrayAlpha8: return "8-bit gray + alpha";
    case PixelLayout::Bgr8: return "8-bit RGB";
    case PixelLayout::Bgra8: return "8-bit RGBA";
    case PixelLayout::Gray16: return "16-bit gray";
    case PixelLayout::Rgb16: return "16-bit RGB";
    case PixelLayout::Rgba16: return "16-bit RGBA";
    }
    return "";
}

std::vector<PixelLayout> ExactLayouts(const Surface &level, ChannelFormat format) {
    const bool wide = format == Channel16;
    const size_t channel = wide ? 2 : 1, pixel = 4 * channel;
    const uint8_t *p = level.bytes.data();
    // Both start true and can only turn false, so a level without pixels counts as opaque gray.
    bool gray = true, opaque = true;
    for (size_t i = 0; i + pixel <= level.bytes.size(); i += pixel) {
        gray = gray && std::memcmp(p + i, p + i + channel, channel) == 0 &&
               std::memcmp(p + i, p + i + 2 * channel, channel) == 0;
        // Every byte of alpha must be 0xFF: a 16-bit alpha of 0xFF00 is not opaque, though its
        // high byte is full.
        for (size_t c = 0; c < channel; ++c) opaque = opaque && p[i + 3 * channel + c] == 0xFF;
    }
    if (wide) {
        if (gray && opaque) return {PixelLayout::Gray16, PixelLayout::Rgb16, PixelLayout::Rgba16};
        // No 16-bit layout pairs gray with alpha, so a gray level with transparency takes Rgba16
        // too.
        return {opaque ? PixelLayout::Rgb16 : PixelLayout::Rgba16, PixelLayout::Rgba16};
    }
    if (gray && opaque) return {PixelLayout::Gray8, PixelLayout::Bgr8, PixelLayout::Bgra8};
    if (gray) return {PixelLayout::GrayAlpha8, PixelLayout::Bgra8};
    if (opaque) return {PixelLayout::Bgr8, PixelLayout::Bgra8};
    return {PixelLayout::Bgra8};
}

// These sizes must agree with count times the channel size in RowsInLayout: Rgb16 is 3 * 2 = 6.
uint32_t BytesPerPixel(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Gray8: return 1;
    case PixelLayout::GrayAlpha8:
    case PixelLayout::Gray16: return 2;
    case PixelLayout::Bgr8: return 3;
    case PixelLayout::Bgra8: return 4;
    case PixelLayout::Rgb16: return 6;
    case PixelLayout::Rgba16: return 8;
    }
    return 0;
}

std::vector<uint8_t> RowsInLayout(const Surface &level, PixelLayout layout, uint32_t firstRow, uint32_t rows) {
    const bool wide = layout == PixelLayout::Gray16 || layout == PixelLayout::Rgb16 || layout == PixelLayout::Rgba16;
    const size_t channel = wide ? 2 : 1, pixels = size_t(level.width) * rows;
    // The band is not checked against the level: firstRow + rows must not pass its height.
    const uint8_t *in = level.bytes.data() + size_t(firstRow) * level.width * 4 * channel;
    // Channel order of each layout, as indexes into the level's B, G, R, A.
    static const struct {
        PixelLayout layout;
        // Only the first count entries of order are used. The 8-bit layouts keep blue first, while
        // the 16-bit colour ones put red first.
        int count, order[4];
    } kOrders[] = {
        {PixelLayout::Gray8, 1, {0}},          {PixelLayout::GrayAlpha8, 2, {0, 3}}, {PixelLayout::Bgr8, 3, {0, 1, 2}},
        {PixelLayout::Bgra8, 4, {0, 1, 2, 3}}, {PixelLayout::Gray16, 1, {0}},        {PixelLayout::Rgb16, 3, {2, 1, 0}},
        {PixelLayout::Rgba16, 4, {2, 1, 0, 3}},
    };
    const auto *order = &kOrders[0];
    for (const auto &o : kOrders)
        if (o.layout == layout) order = &o;
    std::vector<uint8_t> out(pixels * size_t(order->count) * channel);
    uint8_t *p = out.data();
    // Input moves on by a whole source pixel and output by one channel at a time, so the result
    // has no gaps or row padding.
    for (size_t i = 0; i < pixels; ++i, in += 4 * channel)
        for (int c = 0; c < order->count; ++c, p += channel) std::memcpy(p, in + size_t(order->order[c]) * channel, channel);
    return out;
}

} // namespace grayconv
