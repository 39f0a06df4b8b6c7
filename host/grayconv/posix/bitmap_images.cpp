// BMP and icons through stb_image, with the checks the Windows build's decoder makes first.
#include "posix/image_frames.h"

#include "formats/png.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace grayconv::images {

namespace {

// The layout of a BMP's pixels by its header: bits a pixel, compression and
// the alpha mask of bit fields. Null name: a layout the Windows build's decoder
// cannot convert, or run-length coding, which stb_image does not read.
FrameLayout BmpLayout(const uint8_t *info, size_t available) {
    const uint32_t headerSize = Le32(info);
    if (headerSize == 12) return {"", false, false};
    if (available < 20) return {nullptr, false, false};
    const uint32_t bits = Le16(info + 14), compression = Le32(info + 16);
    const bool fields = compression == 3 || compression == 6;
    if (compression == 0 || fields) {
        if (bits == 1 || bits == 4 || bits == 8 || bits == 24) return {"", false, false};
        uint32_t alphaMask = 0;
        if (fields && headerSize >= 56 && available >= 56) alphaMask = Le32(info + 52);
        if (bits == 16) return {alphaMask ? nullptr : "", false, false};
        if (bits == 32) return {"", alphaMask != 0, false};
    }
    return {nullptr, false, false};
}

// A palette BMP whose palette has fewer entries than its indexes reach, with
// the missing entries black: stb_image would read them from memory it never
// set. Empty when the palette is full.
std::vector<uint8_t> WithFullPalette(const std::vector<uint8_t> &bmp) {
    const uint32_t headerSize = Le32(&bmp[14]), offset = Le32(&bmp[10]);
    if (headerSize < 40 || Le16(&bmp[28]) > 8 || offset < 14 + uint64_t(headerSize) || offset > bmp.size()) return {};
    const uint32_t bits = Le16(&bmp[28]);
    const uint32_t full = 1u << bits, present = (offset - 14 - headerSize) / 4;
    if (present >= full) return {};
    std::vector<uint8_t> out(bmp.begin(), bmp.begin() + 14 + headerSize + 4 * present);
    out.resize(14 + headerSize + 4 * full, 0);
    out.insert(out.end(), bmp.begin() + offset, bmp.end());
    const uint32_t at = 14 + headerSize + 4 * full;
    for (int i = 0; i < 4; ++i) {
        out[10 + i] = uint8_t(at >> (8 * i));
        out[46 + i] = uint8_t(full >> (8 * i)); // the palette's entries
    }
    return out;
}

// A BMP file through stb_image into Bgra8 of the header's layout.
Image DecodeBmpFile(const std::vector<uint8_t> &file, const char *kind, FrameLayout layout) {
    const std::vector<uint8_t> padded = WithFullPalette(file);
    const std::vector<uint8_t> &bmp = padded.empty() ? file : padded;
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void *)> pixels(
        stbi_load_from_memory(bmp.data(), int(std::min<size_t>(bmp.size(), INT32_MAX)), &w, &h, &channels, 4), stbi_image_free);
    if (!pixels) throw CodecFailure(CodecStep::ReadPixels, CodecReason::DamagedOrCutShort, kind);
    Image image = Blank(uint32_t(w), uint32_t(h), layout, kind);
    std::memcpy(Row(image, 0), pixels.get(), image.levels[0][0].bytes.size());
    SwapRedBlue(image.levels[0][0].bytes, 1);
    if (!layout.alpha) FillAlpha(image);
    return image;
}

// Whether the pixels a BMP's header promises are all in the file (stb_image
// reads past the end as zeros; the Windows build's decoder refuses).
bool BmpHoldsItsPixels(const std::vector<uint8_t> &file) {
    const uint8_t *info = file.data() + 14;
    if (Le32(info) == 12) return true;
    const int32_t width = int32_t(Le32(info + 4)), height = int32_t(Le32(info + 8));
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : int64_t(height));
    const uint64_t rowBytes = (uint64_t(uint32_t(width)) * Le16(info + 14) + 31) / 32 * 4;
    return uint64_t(Le32(file.data() + 10)) + rowBytes * rows <= file.size();
}

} // namespace

Image DecodeBmp(const std::vector<uint8_t> &file) {
    // The core header of 12 bytes or the 40 bytes that every later one starts with.
    if (file.size() < 18 || file.size() < 14 + (Le32(&file[14]) == 12 ? 12u : 40u))
        throw CodecFailure(CodecStep::Open, CodecReason::DamagedHeader, "BMP");
    const FrameLayout layout = BmpLayout(file.data() + 14, file.size() - 14);
    if (!layout.name) throw CodecFailure(CodecStep::Convert, CodecReason::UnreadableLayout, "BMP");
    if (!BmpHoldsItsPixels(file)) throw CodecFailure(CodecStep::ReadPixels, CodecReason::DamagedOrCutShort, "BMP");
    return DecodeBmpFile(file, "BMP", layout);
}

// The first icon of the directory, in 32-bit BGRA: a PNG picture, or a bitmap
// of twice its height (the colours, then a 1-bit mask whose set bits are
// transparent) read through a BMP file header put in front.
Image DecodeIco(const std::vector<uint8_t> &file, const char *kind) {
    auto noPicture = [&] { return CodecFailure(CodecStep::FindPicture, CodecReason::DamagedOrCutShort, kind); };
    if (file.size() < 22 || Le16(&file[4]) == 0) throw noPicture();
    const uint32_t size = Le32(&file[14]), offset = Le32(&file[18]);
    if (offset > file.size() || file.size() - offset < 40 || size < 40) throw noPicture();
    const std::vector<uint8_t> entry(file.begin() + offset, file.begin() + offset + std::min<size_t>(size, file.size() - offset));
    if (HasPngSignature(entry)) {
        if (const auto png = PictureHeaderSize(entry, FileKind::Png)) CheckReadSize(png->width, png->height, 8);
        Image image = DecodePng(entry);
        NarrowToBgra8(image);
        image.dataType = WithAlpha;
        return image;
    }
    const uint8_t *info = entry.data();
    const uint32_t width = Le32(info + 4), height = Le32(info + 8) / 2, bits = Le16(info + 14);
    const uint32_t colours = bits <= 8 ? (Le32(info + 32) ? Le32(info + 32) : 1u << bits) : 0;
    CheckReadSize(width, height, 4);
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t pixelsAt = 14 + Le32(info) + 4 * colours;
    for (int i = 0; i < 4; ++i) bmp.push_back(uint8_t(pixelsAt >> (8 * i)));
    bmp.insert(bmp.end(), entry.begin(), entry.end());
    for (int i = 0; i < 4; ++i) bmp[14 + 8 + i] = uint8_t(height >> (8 * i));
    if (!BmpHoldsItsPixels(bmp)) throw noPicture();
    FrameLayout layout = BmpLayout(bmp.data() + 14, bmp.size() - 14);
    if (!layout.name) throw CodecFailure(CodecStep::Convert, CodecReason::UnreadableLayout, kind);
    layout = {"32bpp BGRA", bits == 32, false};
    Image image = DecodeBmpFile(bmp, kind, layout);
    image.dataType = WithAlpha;
    if (bits == 32) return image;
    const size_t maskRow = (size_t(width) + 31) / 32 * 4, colourRow = (size_t(width) * bits + 31) / 32 * 4;
    const size_t maskAt = pixelsAt + colourRow * height;
    if (bmp.size() < maskAt + maskRow * height) return image;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *mask = bmp.data() + maskAt + maskRow * (height - 1 - y);
        uint8_t *out = Row(image, y);
        for (uint32_t x = 0; x < width; ++x)
            if (mask[x / 8] >> (7 - x % 8) & 1) out[4 * x + 3] = 0;
    }
    return image;
}

} // namespace grayconv::images
