// TIFF through libtiff, from and into memory.
#include "posix/image_frames.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace grayconv::images {

namespace {

// The cursor the callbacks below share through libtiff's client handle. When reading, data and
// size borrow the caller's bytes and out is null; when writing, the bytes live in *out, and data
// and size follow it after each write. libtiff keeps the address until it closes, so a MemoryFile
// must be declared before the TiffHandle that uses it.
struct MemoryFile {
    const uint8_t *data;
    uint64_t size, at;
    std::vector<uint8_t> *out; // when writing
};

MemoryFile &FileOf(thandle_t h) { return *static_cast<MemoryFile *>(h); }

// Reads what is left at the cursor and no more: with 100 bytes and the cursor at 90, a request for
// 20 returns 10. At or past the end it returns 0, which libtiff takes as a file cut short.
tmsize_t TiffRead(thandle_t h, void *into, tmsize_t n) {
    MemoryFile &f = FileOf(h);
    const uint64_t count = std::min<uint64_t>(uint64_t(n), f.at < f.size ? f.size - f.at : 0);
    if (count) std::memcpy(into, f.data + f.at, size_t(count));
    f.at += count;
    return tmsize_t(count);
}

// Writes at the cursor, over existing bytes or past the end. After a seek beyond the end, resize
// fills the gap with zeros: size 8, cursor 20 and 4 bytes give size 24.
tmsize_t TiffWrite(thandle_t h, void *from, tmsize_t n) {
    MemoryFile &f = FileOf(h);
    if (!f.out) return 0;
    // No exception may cross libtiff: out of memory is a failed write.
    try {
        if (f.out->size() < f.at + uint64_t(n)) f.out->resize(size_t(f.at + uint64_t(n)));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    std::memcpy(f.out->data() + f.at, from, size_t(n));
    f.at += uint64_t(n);
    // Growing may have moved the vector's buffer, so the reading side is pointed at it again;
    // later reads and seeks from the end then see what was written.
    f.data = f.out->data();
    f.size = f.out->size();
    return n;
}

// The offset is unsigned, so a step back arrives wrapped and the addition wraps it right again:
// from 100, an offset of 2^64 - 10 lands on 90. A position past the end is accepted, since
// TiffRead and TiffWrite both cope with it.
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    MemoryFile &f = FileOf(h);
    const uint64_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.size : 0;
    f.at = base + offset;
    return f.at;
}

// Nothing to close: the bytes belong to whoever made the MemoryFile.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return FileOf(h).size; }
// Answering 0 declines a mapping, so libtiff goes through TiffRead.
int TiffMap(thandle_t, void **, toff_t *) { return 0; }
void TiffUnmap(thandle_t, void *, toff_t) {}

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The handle is empty when libtiff cannot open the data, which callers must test. The name
// "picture" opens no file; all access goes through the callbacks on file.
TiffHandle OpenTiff(MemoryFile &file, const char *mode) {
    // libtiff's messages go to stderr by default; the failures grayconv reports say enough.
    static const bool quiet = [] {
        // The handlers are global to libtiff, so setting them once, in the static's initialiser,
        // serves every later open.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    return TiffHandle(TIFFClientOpen("picture", mode, &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                     TiffUnmap));
}

// A directory's layout as the Windows build's decoder names it; name null
// when it reads no such layout.
struct TiffLayout {
    FrameLayout frame{nullptr, false, false};
    uint16_t bits = 0, samples = 0, photometric = 0;
    bool premultiplied = false, floats = false;
};

// Reads the tags that decide how a pixel is stored and leaves frame.name null for combinations it
// does not list, which CheckedLayout turns into a failure. A new layout named here also needs a
// branch in UnpackTiffRow that can unpack it.
TiffLayout LayoutOf(TIFF *tiff) {
    TiffLayout l;
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, extraCount = 0;
    uint16_t *extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // A missing photometric tag is read as white-is-zero, so the gray is inverted on unpacking.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = PHOTOMETRIC_MINISWHITE;
    l.premultiplied = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    // Separate colour planes stay unnamed and so are refused: the unpacking below expects each
    // pixel's samples side by side.
    if (planar != PLANARCONFIG_CONTIG) return l;
    // Floating-point gray is named, and refused only once its pixels are asked for.
    l.floats = format == SAMPLEFORMAT_IEEEFP && l.bits == 32 && l.samples == 1 &&
               (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE);
    if (l.floats) l.frame = {"32bpp GrayFloat", false, false};
    if (format != SAMPLEFORMAT_UINT) return l;
    const bool wide = l.bits == 16;
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        if (l.samples == 1) {
            // Indexed by bit depth. A null entry, such as 2 bits, leaves the layout unnamed, and
            // the test against 16 keeps the index inside the 17 entries.
            static const char *const kGray[17] = {nullptr, "Black and White", nullptr, nullptr, "4bpp Grayscale",
                                                  nullptr, nullptr, nullptr, "8bpp Grayscale", nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, "16bpp Grayscale"};
            if (l.bits <= 16) l.frame = {kGray[l.bits], false, wide};
        } else if (l.samples == 2 && l.bits == 8) {
            // Gray with alpha has no name of its own here; it is called BGRA because UnpackTiffRow
            // spreads the gray over the three colours.
            l.frame = {"32bpp BGRA", true, false};
        }
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        if (inks == INKSET_CMYK && l.samples == 4 && l.bits == 8) l.frame = {"32bpp CMYK", false, false};
        break;
    }
    case PHOTOMETRIC_RGB:
        if (l.bits != 8 && !wide) break;
        if (l.samples == 3) l.frame = {wide ? "48bpp RGB" : "24bpp BGR", false, wide};
        // Premultiplied 16-bit pixels get a name, which DescribeTiff can report, but DecodeTiff
        // refuses them before unpacking a row.
        if (l.samples == 4)
            l.frame = l.premultiplied ? FrameLayout{wide ? "64bpp PRGBA" : "32bpp PBGRA", true, false}
                                      : FrameLayout{wide ? "64bpp RGBA" : "32bpp BGRA", true, wide};
        break;
    case PHOTOMETRIC_PALETTE:
        if (l.samples != 1) break;
        if (l.bits == 1) l.frame = {"1bpp Indexed", false, false};
        if (l.bits == 2) l.frame = {"2bpp Indexed", false, false};
        if (l.bits == 4) l.frame = {"4bpp Indexed", false, false};
        if (l.bits == 8) l.frame = {"8bpp Indexed", false, false};
        break;
    default: break;
    }
    return l;
}

// The frame's layout and size, refusing what the Windows build's decoder
// refuses; kind names the file in the failure ("TIFF", or "picture" for `info`).
TiffLayout CheckedLayout(TIFF *tiff, uint32_t &width, uint32_t &height, const char *kind) {
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        throw CodecFailure(CodecStep::ReadFrame, CodecReason::DamagedHeader, kind);
    const TiffLayout layout = LayoutOf(tiff);
    if (!layout.frame.name) throw CodecFailure(CodecStep::Open, CodecReason::UnreadableLayout, kind);
    return layout;
}

// One row of samples into Bgra8 or Bgra16.
void UnpackTiffRow(const TiffLayout &l, const uint16_t *palette[3], const uint8_t *in, uint32_t width, uint8_t *out) {
    // Expects a layout that CheckedLayout accepted and a whole row in `in`. Each pixel takes 4
    // output bytes, or 8 when wide, in the order blue, green, red, alpha.
    const bool wide = l.frame.wide;
    for (uint32_t x = 0; x < width; ++x, out += wide ? 8 : 4) {
        if (l.samples == 1) {
            // Samples narrower than a byte are packed from the high bit down. For 4 bits and x =
            // 3, bit is 12, so the sample is in byte 1, shifted by 8 - 4 - 4 = 0 and masked with
            // 15: the low half.
            const uint32_t bit = x * l.bits, max = (1u << l.bits) - 1;
            const uint32_t v = l.bits == 16 ? Le16(in + 2 * x) : uint32_t(in[bit / 8] >> (8 - l.bits - bit % 8)) & max;
            if (l.photometric == PHOTOMETRIC_PALETTE) {
                // Colour map entries are 16 bits wide and their high byte is kept, so 0xABCD
                // becomes 0xAB. The maps come as red, green, blue, hence 2 - c for blue first. v
                // cannot exceed max, which keeps it inside the map's 2^bits entries.
                for (int c = 0; c < 3; ++c) out[c] = uint8_t(palette[2 - c][v] >> 8);
                out[3] = 0xFF;
            } else if (wide) {
                const uint32_t g = l.photometric == PHOTOMETRIC_MINISWHITE ? 0xFFFF - v : v;
                for (int c = 0; c < 3; ++c) out[2 * c] = uint8_t(g), out[2 * c + 1] = uint8_t(g >> 8);
                out[6] = out[7] = 0xFF;
            } else {
                // Stretches the sample to 0..255: a 4-bit 5 becomes 5 * 255 / 15 = 85, or 170 when
                // white is zero. 8-bit values keep their size.
                const uint32_t g = (l.photometric == PHOTOMETRIC_MINISWHITE ? max - v : v) * 255 / max;
                out[0] = out[1] = out[2] = uint8_t(g);
                out[3] = 0xFF;
            }
            continue;
        }
        if (l.photometric == PHOTOMETRIC_SEPARATED) {
            const uint8_t *p = in + size_t(x) * 4;
            // Plain arithmetic without a colour profile: black scales what the ink leaves. Cyan 51
            // with black 55 gives red (255 - 51) * 200 / 255 = 160.
            const uint32_t white = 255u - p[3];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((255u - p[2 - c]) * white / 255);
            out[3] = 0xFF;
            continue;
        }
        // Gray and alpha, RGB or RGBA; the samples' words in the machine's order.
        const uint32_t channel = wide ? 2 : 1;
        const uint8_t *p = in + size_t(x) * l.samples * channel;
        const bool gray = l.samples == 2;
        // Where each output channel comes from, blue first. Gray points all three colours at the
        // same sample; without an alpha sample the pointer is null and the channel is filled with
        // 0xFF, opaque at either width.
        const uint8_t *from[4] = {p + (gray ? 0 : 2 * channel), p + (gray ? 0 : channel), p,
                                  l.samples == 2 || l.samples == 4 ? p + (l.samples - 1) * channel : nullptr};
        for (int c = 0; c < 4; ++c)
            for (uint32_t k = 0; k < channel; ++k) out[c * channel + k] = from[c] ? from[c][k] : 0xFF;
        // Divides the alpha back out: colour 64 at alpha 128 becomes 127. Alpha 0 is skipped
        // because it would divide by zero, and the cap holds colours larger than their alpha at
        // 255. The single-byte arithmetic is enough because DecodeTiff refuses premultiplied
        // 16-bit pictures.
        if (l.premultiplied && out[3] != 0 && out[3] != 0xFF)
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(std::min<uint32_t>(255, out[c] * 255u / out[3]));
    }
}

} // namespace

Image DecodeTiff(const std::vector<uint8_t> &file) {
    MemoryFile memory{file.data(), file.size(), 0, nullptr};
    // The "m" keeps libtiff from mapping the file into memory.
    TiffHandle tiff = OpenTiff(memory, "rm");
    if (!tiff) throw CodecFailure(CodecStep::Open, CodecReason::DamagedOrCutShort, "TIFF");
    uint32_t w = 0, h = 0;
    const TiffLayout layout = CheckedLayout(tiff.get(), w, h, "TIFF");
    if (layout.premultiplied && layout.bits == 16)
        throw CodecFailure(CodecStep::Convert, CodecReason::UnreadableLayout, "TIFF", layout.frame.name);
    if (layout.floats) {
        // Checked before the refusal, so a failure over the size comes ahead of the one over the
        // format.
        CheckReadSize(w, h, 4);
        throw CodecFailure(CodecStep::ReadPixels, CodecReason::CannotDo, "TIFF");
    }
    Image image = Blank(w, h, layout.frame, "TIFF");
    const uint16_t *palette[3] = {nullptr, nullptr, nullptr};
    // The maps belong to libtiff and stay valid while tiff is open, which covers all the unpacking
    // below.
    if (layout.photometric == PHOTOMETRIC_PALETTE &&
        !TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &palette[0], &palette[1], &palette[2]))
        throw CodecFailure(CodecStep::ReadFrame, CodecReason::DamagedHeader, "TIFF");
    const tmsize_t rowBytes = TIFFScanlineSize(tiff.get());
    if (rowBytes <= 0) throw CodecFailure(CodecStep::ReadFrame, CodecReason::DamagedHeader, "TIFF");
    auto fail = [] { return CodecFailure(CodecStep::ReadPixels, CodecReason::DamagedOrCutShort, "TIFF"); };
    if (TIFFIsTiled(tiff.get())) {
        // Tiles land in rows of the whole picture first: no larger than the picture itself.
        uint32_t tw = 0, th = 0;
        TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileBytes = TIFFTileSize(tiff.get()), tileRow = TIFFTileRowSize(tiff.get());
        // A zero tile width or length would keep the loops below from advancing.
        if (tw == 0 || th == 0 || tileBytes <= 0 || tileRow <= 0) throw fail();
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes)), rows(static_cast<size_t>(rowBytes) * th);
        const uint32_t bitsPerPixel = uint32_t(layout.bits) * layout.samples;
        for (uint32_t y = 0; y < h; y += th) {
            for (uint32_t x = 0; x < w; x += tw) {
                if (TIFFReadTile(tiff.get(), tile.data(), x, y, 0, 0) < 0) throw fail();
                // Where the tile's rows begin within a full row, in bytes: at 1 bit per pixel, x =
                // 16 starts at byte 2. TIFF asks for tile widths in multiples of 16, so a tile
                // starts on a whole byte.
                const size_t at = size_t(x) * bitsPerPixel / 8;
                // Tiles at the right edge are padded to full width. For 100 gray bytes a row and
                // tiles of 64, the second tile gives min(64, 36) = 36 bytes; more would run into
                // the next row.
                const size_t n = std::min<size_t>(size_t(tileRow), size_t(rowBytes) - at);
                for (uint32_t r = 0; r < th && y + r < h; ++r)
                    std::memcpy(rows.data() + size_t(r) * size_t(rowBytes) + at, tile.data() + size_t(r) * size_t(tileRow), n);
            }
            // Unpacking waits until every tile across the band has landed, since UnpackTiffRow
            // takes full rows. The last band stops at the picture's height.
            for (uint32_t r = 0; r < th && y + r < h; ++r)
                UnpackTiffRow(layout, palette, rows.data() + size_t(r) * size_t(rowBytes), w, Row(image, y + r));
        }
    } else {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        for (uint32_t y = 0; y < h; ++y) {
            // Rows are asked for from top to bottom, the order in which compressed strips can be
            // decoded without starting over.
            if (TIFFReadScanline(tiff.get(), row.data(), y, 0) < 0) throw fail();
            UnpackTiffRow(layout, palette, row.data(), w, Row(image, y));
        }
    }
    return image;
}

std::string DescribeTiff(const std::vector<uint8_t> &file, PictureSize &size) {
    MemoryFile memory{file.data(), file.size(), 0, nullptr};
    TiffHandle tiff = OpenTiff(memory, "rm");
    if (!tiff) throw CodecFailure(CodecStep::Open, CodecReason::DamagedOrCutShort, "picture");
    uint32_t w = 0, h = 0;
    const TiffLayout layout = CheckedLayout(tiff.get(), w, h, "picture");
    // No pixel is read, so layouts that DecodeTiff names but refuses, such as floating-point gray,
    // are still described.
    size = {w, h, layout.frame.wide};
    return layout.frame.name;
}

// Uncompressed, one strip, no resolution: the tags Wine's encoder gives libtiff.
std::vector<uint8_t> EncodeTiff(const Surface &level, PixelLayout layout) {
    const bool wide = layout == PixelLayout::Rgb16 || layout == PixelLayout::Rgba16;
    // Bytes per pixel over bytes per sample: Rgba16 has 8 / 2 = 4 samples.
    const uint16_t samples = uint16_t(BytesPerPixel(layout) / (wide ? 2 : 1));
    std::vector<uint8_t> out;
    MemoryFile memory{nullptr, 0, 0, &out};
    TiffHandle tiff = OpenTiff(memory, "w");
    auto fail = [] { return CodecFailure(CodecStep::Encode, CodecReason::NoReason, "TIFF"); };
    if (!tiff) throw fail();
    // The layout tags must be set before the first scanline, after which libtiff no longer lets
    // them change.
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, level.width);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, level.height);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // RGB accounts for three samples, so the fourth must be declared. Unassociated means the
    // colours are not multiplied by alpha, and LayoutOf reads it back that way.
    if (samples == 4) {
        const uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &unassociated);
    }
    for (uint32_t y = 0; y < level.height; ++y) {
        std::vector<uint8_t> row = RowsInLayout(level, layout, y, 1);
        // TIFF stores red first, so the first and third bytes of each 8-bit pixel change places;
        // 16-bit rows are written as RowsInLayout gives them.
        if (!wide && samples >= 3)
            for (size_t i = 0; i + 2 < row.size(); i += samples) std::swap(row[i], row[i + 2]);
        if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0) throw fail();
    }
    // Closing writes what libtiff still holds, the directory included, through TiffWrite into out,
    // so it must come before out is returned.
    tiff.reset();
    return out;
}

} // namespace grayconv::images
