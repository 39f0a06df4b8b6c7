/*
 * Turns one surface into the bytes of a picture file: it walks the candidate layouts in order, and
 * the first that a built-in writer or the platform's encoder accepts is returned with its bytes.
 */
#include "formats/gray_writers.h"
#include "formats/png.h"
#include "services/platform.h"

namespace grayconv {

WrittenPicture WritePicture(const Surface &level, ChannelFormat format, OutputKind kind) {
    // At 8 bytes per pixel a row's byte count must fit 32 bits, so 536870911 is the widest level
    // accepted.
    if (uint64_t(level.width) * 8 > UINT32_MAX) throw Failure("the level is too wide for the encoder");
    for (PixelLayout layout : ExactLayouts(level, format)) {
        if (kind == OutputKind::Png && (layout == PixelLayout::GrayAlpha8 || format == Channel16))
            return {WritePng(level, layout), layout};
        if (kind == OutputKind::Tiff && layout == PixelLayout::Gray16) return {WriteGray16Tiff(level), layout};
        if (kind == OutputKind::Bmp && layout == PixelLayout::Gray8) return {WriteBmp(level, layout), layout};
        if (auto bytes = EncodeWithPlatform(level, layout, kind)) return {std::move(*bytes), layout};
    }
    throw Failure(std::string("the platform's ") + OutputKindName(kind) + " encoder takes no layout that holds " +
                  (format == Channel16 ? "16-bit pixels" : "these pixels (with alpha)") + " exactly; write a .png or .tif");
}

} // namespace grayconv
