// Picture files through Debian's image libraries: libpng, libjpeg-turbo,
// libtiff, giflib, stb_image (BMP and the bitmaps inside icons) and libsquish
// (BC1 to BC3). Every kind reads into the pixels, the layout names and the
// refusals of the Windows build's imaging codecs, so that both builds convert
// a file alike; the libraries' own messages never reach the user.
#include "formats/codec_messages.h"
#include "formats/dds.h"
#include "formats/gray_writers.h"
#include "formats/png.h"
#include "services/platform.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <squish.h>
#include <stb/stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

namespace grayconv {

namespace {

uint32_t Le16(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) { return Le16(p) | Le16(p + 2) << 16; }

// The layout the Windows build's codecs give a frame: its name there, whether
// it has alpha, whether it is read at 16 bits.
struct FrameLayout {
    const char *name;
    bool alpha, wide;
};

// A 2D one-level picture of the frame's size, its memory checked first.
Image Blank(uint32_t width, uint32_t height, FrameLayout layout, const char *kind) {
    if (width == 0 || height == 0) throw Failure(CodecStepText(CodecStep::ZeroSize, kind));
    CheckReadSize(width, height, layout.wide ? 8 : 4);
    Image image;
    image.channelFormat = layout.wide ? Channel16 : Channel8;
    image.dataType = layout.alpha ? WithAlpha : Opaque;
    image.width = width;
    image.height = height;
    image.levels = {{Surface{width, height, std::vector<uint8_t>(size_t(width) * height * (layout.wide ? 8 : 4))}}};
    return image;
}

uint8_t *Row(Image &image, uint32_t y) {
    return image.levels[0][0].bytes.data() + size_t(y) * image.width * (image.channelFormat == Channel16 ? 8 : 4);
}

// Opaque layouts have full alpha whatever the file stores beside the colours.
void FillAlpha(Image &image) {
    std::vector<uint8_t> &b = image.levels[0][0].bytes;
    for (size_t i = 3; i < b.size(); i += 4) b[i] = 0xFF;
}

// ---- PNG (libpng) ----

struct PngSource {
    const std::vector<uint8_t> *file;
    size_t at;
};

void PngRead(png_structp png, png_bytep out, size_t n) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (n > source->file->size() - source->at) png_error(png, "cut short");
    std::memcpy(out, source->file->data() + source->at, n);
    source->at += n;
}

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

// libpng's transforms give what the Windows build's converter does: palettes,
// narrow gray and tRNS expanded, gray to RGB, blue first, full alpha added,
// 16-bit words little-endian. No gamma is applied. libpng's own limit of a
// million pixels a side stays, as the Windows build's libpng keeps it: past
// it, the header is refused. `header` tells where a failure happened.
bool ReadPngRows(png_structp png, png_infop info, PngSource &source, png_bytep *rows, size_t rowBytes, bool &header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &source, PngRead);
    header = true;
    png_read_info(png, info);
    header = false;
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "layout");
    png_read_image(png, rows);
    return true;
}

Image DecodePng(const std::vector<uint8_t> &file) {
    const PngHeader header = CheckPng(file);
    Image image = Blank(header.width, header.height, {"", header.HasAlpha(), header.bitDepth == 16}, "PNG");
    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y) rows[y] = Row(image, y);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngSource source{&file, 0};
    bool inHeader = false;
    const bool read = info && ReadPngRows(png, info, source, rows.data(), size_t(image.width) * (header.bitDepth == 16 ? 8 : 4), inHeader);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read && inHeader) throw CodecFailure(CodecStep::Open, CodecReason::UnknownFormat, "PNG");
    if (!read) throw CodecFailure(CodecStep::ReadPixels, CodecReason::DamagedOrCutShort, "PNG");
    return image;
}

// ---- JPEG (libjpeg-turbo) ----

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr jpeg) { std::longjmp(reinterpret_cast<JpegErrors *>(jpeg->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}

// The decoder's defaults (accurate integer IDCT, smooth upsampling); the
// Windows build's IJG decoder enlarges subsampled colour otherwise
// (docs/native-images.md). CMYK comes as it is, the rest as BGRA. `step` tells
// where a failure happened.
bool ReadJpeg(jpeg_decompress_struct &jpeg, const std::vector<uint8_t> &file, Image &image, bool &cmyk, CodecStep &step) {
    JpegErrors &errors = *reinterpret_cast<JpegErrors *>(jpeg.err);
    if (setjmp(errors.jump)) return false;
    step = CodecStep::Open;
    jpeg_mem_src(&jpeg, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&jpeg, TRUE);
    step = CodecStep::ReadFrame;
    cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    image = Blank(jpeg.image_width, jpeg.image_height, {"", false, false}, "JPEG");
    step = CodecStep::ReadPixels;
    jpeg_start_decompress(&jpeg);
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW row = Row(image, jpeg.output_scanline);
        jpeg_read_scanlines(&jpeg, &row, 1);
    }
    return true;
}

Image DecodeJpeg(const std::vector<uint8_t> &file) {
    jpeg_decompress_struct jpeg{};
    JpegErrors errors{};
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.output_message = JpegQuiet;
    jpeg_create_decompress(&jpeg);
    // Destroyed however the reading ends (the memory check throws from inside it).
    const std::unique_ptr<jpeg_decompress_struct, void (*)(jpeg_decompress_struct *)> destroy(&jpeg, jpeg_destroy_decompress);
    Image image;
    bool cmyk = false;
    CodecStep step = CodecStep::Open;
    const bool read = ReadJpeg(jpeg, file, image, cmyk, step);
    if (!read) throw CodecFailure(step, CodecReason::DamagedOrCutShort, "JPEG");
    if (cmyk) {
        // Adobe's CMYK JPEGs store the inks inverted: the colour is the product of the stored values.
        std::vector<uint8_t> &b = image.levels[0][0].bytes;
        for (size_t i = 0; i < b.size(); i += 4) {
            const uint32_t c = b[i], m = b[i + 1], y = b[i + 2], k = b[i + 3];
            b[i] = uint8_t(y * k / 255);
            b[i + 1] = uint8_t(m * k / 255);
            b[i + 2] = uint8_t(c * k / 255);
            b[i + 3] = 0xFF;
        }
    }
    return image;
}

// ---- TIFF (libtiff) ----

struct MemoryFile {
    const uint8_t *data;
    uint64_t size, at;
    std::vector<uint8_t> *out; // when writing
};

MemoryFile &FileOf(thandle_t h) { return *static_cast<MemoryFile *>(h); }

tmsize_t TiffRead(thandle_t h, void *into, tmsize_t n) {
    MemoryFile &f = FileOf(h);
    const uint64_t count = std::min<uint64_t>(uint64_t(n), f.at < f.size ? f.size - f.at : 0);
    if (count) std::memcpy(into, f.data + f.at, size_t(count));
    f.at += count;
    return tmsize_t(count);
}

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
    f.data = f.out->data();
    f.size = f.out->size();
    return n;
}

toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    MemoryFile &f = FileOf(h);
    const uint64_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.size : 0;
    f.at = base + offset;
    return f.at;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return FileOf(h).size; }
int TiffMap(thandle_t, void **, toff_t *) { return 0; }
void TiffUnmap(thandle_t, void *, toff_t) {}

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle OpenTiff(MemoryFile &file, const char *mode) {
    // libtiff's messages go to stderr by default; the failures grayconv reports say enough.
    static const bool quiet = [] {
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

TiffLayout LayoutOf(TIFF *tiff) {
    TiffLayout l;
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, extraCount = 0;
    uint16_t *extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = PHOTOMETRIC_MINISWHITE;
    l.premultiplied = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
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
            static const char *const kGray[17] = {nullptr, "Black and White", nullptr, nullptr, "4bpp Grayscale",
                                                  nullptr, nullptr, nullptr, "8bpp Grayscale", nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, "16bpp Grayscale"};
            if (l.bits <= 16) l.frame = {kGray[l.bits], false, wide};
        } else if (l.samples == 2 && l.bits == 8) {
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
    const bool wide = l.frame.wide;
    for (uint32_t x = 0; x < width; ++x, out += wide ? 8 : 4) {
        if (l.samples == 1) {
            const uint32_t bit = x * l.bits, max = (1u << l.bits) - 1;
            const uint32_t v = l.bits == 16 ? Le16(in + 2 * x) : uint32_t(in[bit / 8] >> (8 - l.bits - bit % 8)) & max;
            if (l.photometric == PHOTOMETRIC_PALETTE) {
                for (int c = 0; c < 3; ++c) out[c] = uint8_t(palette[2 - c][v] >> 8);
                out[3] = 0xFF;
            } else if (wide) {
                const uint32_t g = l.photometric == PHOTOMETRIC_MINISWHITE ? 0xFFFF - v : v;
                for (int c = 0; c < 3; ++c) out[2 * c] = uint8_t(g), out[2 * c + 1] = uint8_t(g >> 8);
                out[6] = out[7] = 0xFF;
            } else {
                const uint32_t g = (l.photometric == PHOTOMETRIC_MINISWHITE ? max - v : v) * 255 / max;
                out[0] = out[1] = out[2] = uint8_t(g);
                out[3] = 0xFF;
            }
            continue;
        }
        if (l.photometric == PHOTOMETRIC_SEPARATED) {
            const uint8_t *p = in + size_t(x) * 4;
            const uint32_t white = 255u - p[3];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((255u - p[2 - c]) * white / 255);
            out[3] = 0xFF;
            continue;
        }
        // Gray and alpha, RGB or RGBA; the samples' words in the machine's order.
        const uint32_t channel = wide ? 2 : 1;
        const uint8_t *p = in + size_t(x) * l.samples * channel;
        const bool gray = l.samples == 2;
        const uint8_t *from[4] = {p + (gray ? 0 : 2 * channel), p + (gray ? 0 : channel), p,
                                  l.samples == 2 || l.samples == 4 ? p + (l.samples - 1) * channel : nullptr};
        for (int c = 0; c < 4; ++c)
            for (uint32_t k = 0; k < channel; ++k) out[c * channel + k] = from[c] ? from[c][k] : 0xFF;
        if (l.premultiplied && out[3] != 0 && out[3] != 0xFF)
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(std::min<uint32_t>(255, out[c] * 255u / out[3]));
    }
}

Image DecodeTiff(const std::vector<uint8_t> &file) {
    MemoryFile memory{file.data(), file.size(), 0, nullptr};
    TiffHandle tiff = OpenTiff(memory, "rm");
    if (!tiff) throw CodecFailure(CodecStep::Open, CodecReason::DamagedOrCutShort, "TIFF");
    uint32_t w = 0, h = 0;
    const TiffLayout layout = CheckedLayout(tiff.get(), w, h, "TIFF");
    if (layout.premultiplied && layout.bits == 16)
        throw CodecFailure(CodecStep::Convert, CodecReason::UnreadableLayout, "TIFF", layout.frame.name);
    if (layout.floats) {
        CheckReadSize(w, h, 4);
        throw CodecFailure(CodecStep::ReadPixels, CodecReason::CannotDo, "TIFF");
    }
    Image image = Blank(w, h, layout.frame, "TIFF");
    const uint16_t *palette[3] = {nullptr, nullptr, nullptr};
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
        if (tw == 0 || th == 0 || tileBytes <= 0 || tileRow <= 0) throw fail();
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes)), rows(static_cast<size_t>(rowBytes) * th);
        const uint32_t bitsPerPixel = uint32_t(layout.bits) * layout.samples;
        for (uint32_t y = 0; y < h; y += th) {
            for (uint32_t x = 0; x < w; x += tw) {
                if (TIFFReadTile(tiff.get(), tile.data(), x, y, 0, 0) < 0) throw fail();
                const size_t at = size_t(x) * bitsPerPixel / 8;
                const size_t n = std::min<size_t>(size_t(tileRow), size_t(rowBytes) - at);
                for (uint32_t r = 0; r < th && y + r < h; ++r)
                    std::memcpy(rows.data() + size_t(r) * size_t(rowBytes) + at, tile.data() + size_t(r) * size_t(tileRow), n);
            }
            for (uint32_t r = 0; r < th && y + r < h; ++r)
                UnpackTiffRow(layout, palette, rows.data() + size_t(r) * size_t(rowBytes), w, Row(image, y + r));
        }
    } else {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tiff.get(), row.data(), y, 0) < 0) throw fail();
            UnpackTiffRow(layout, palette, row.data(), w, Row(image, y));
        }
    }
    return image;
}

// ---- GIF (giflib) ----

int GifRead(GifFileType *gif, GifByteType *into, int n) {
    auto *source = static_cast<PngSource *>(gif->UserData);
    const size_t count = std::min<size_t>(size_t(n), source->file->size() - source->at);
    std::memcpy(into, source->file->data() + source->at, count);
    source->at += count;
    return int(count);
}

struct GifCloser {
    void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};

// The first frame, its transparent colour (from the graphic control block
// before it) with no alpha, the rest of its palette opaque.
Image DecodeGif(const std::vector<uint8_t> &file) {
    PngSource source{&file, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, GifRead, &error));
    if (!gif) throw CodecFailure(CodecStep::Open, CodecReason::DamagedOrCutShort, "GIF");
    auto fail = [](CodecStep step) { return CodecFailure(step, CodecReason::DamagedOrCutShort, "GIF"); };
    int transparent = -1;
    for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != IMAGE_DESC_RECORD_TYPE;) {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE)
            throw fail(CodecStep::FindPicture);
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) throw fail(CodecStep::FindPicture);
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = block[1] & 1 ? block[4] : -1;
        while (block)
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) throw fail(CodecStep::FindPicture);
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) throw fail(CodecStep::FindPicture);
    const GifImageDesc &desc = gif->Image;
    const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int colours = map ? map->ColorCount : 0;
    const bool alpha = transparent >= 0 && transparent < colours;
    Image image = Blank(uint32_t(desc.Width), uint32_t(desc.Height), {"", alpha, false}, "GIF");
    std::vector<GifPixelType> line(image.width);
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = desc.Interlace ? kStart[pass] : 0; y < image.height; y += desc.Interlace ? kStep[pass] : 1) {
            if (DGifGetLine(gif.get(), line.data(), int(image.width)) == GIF_ERROR) throw fail(CodecStep::ReadPixels);
            uint8_t *out = Row(image, y);
            for (uint32_t x = 0; x < image.width; ++x, out += 4) {
                const int i = line[x];
                const GifColorType c = i < colours ? map->Colors[i] : GifColorType{0, 0, 0};
                out[0] = c.Blue;
                out[1] = c.Green;
                out[2] = c.Red;
                out[3] = i == transparent && alpha ? 0 : 0xFF;
            }
        }
    return image;
}

// ---- BMP and icons (stb_image) ----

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

// ---- BC1 to BC3 DDS (libsquish) ----

struct BlockFile {
    size_t dataOffset;
    int flags;
    size_t blockBytes;
};

BlockFile BlocksOf(const std::vector<uint8_t> &file) {
    const std::string name = DdsBlockCompression(file);
    if (name.empty()) throw CodecFailure(CodecStep::Open, CodecReason::UnknownFormat, "DDS");
    const char digit = name.size() > 3 && name[0] == 'D' ? name[3] : name.size() > 2 ? name[2] : '0';
    const int flags = digit == '1' ? squish::kDxt1 : digit == '2' || digit == '3' ? squish::kDxt3 : squish::kDxt5;
    return {name[0] == 'B' ? 148u : 128u, flags, digit == '1' ? 8u : 16u};
}

size_t BlockLevelBytes(const BlockFile &b, uint32_t w, uint32_t h) {
    return size_t((w + 3) / 4) * ((h + 3) / 4) * b.blockBytes;
}

// The blocks of a w x h surface at `at`, refused when the file ends first. The
// caller has checked the size against the memory limit, so the product fits.
void CheckBlocks(const BlockFile &b, const std::vector<uint8_t> &file, size_t at, uint32_t w, uint32_t h) {
    if (at > file.size() || file.size() - at < BlockLevelBytes(b, w, h))
        throw CodecFailure(CodecStep::ReadPixels, CodecReason::CutShort, "DDS");
}

void DecodeBlockSurface(const BlockFile &b, const std::vector<uint8_t> &file, size_t at, Surface &s) {
    CheckBlocks(b, file, at, s.width, s.height);
    s.bytes.resize(size_t(s.width) * s.height * 4);
    squish::DecompressImage(s.bytes.data(), int(s.width), int(s.height), file.data() + at, b.flags);
    SwapRedBlue(s.bytes, 1);
}

Image DecodeBlockDds(const std::vector<uint8_t> &file) {
    if (file.size() < 20) throw CodecFailure(CodecStep::Open, CodecReason::CutShort, "DDS");
    const BlockFile blocks = BlocksOf(file);
    const uint32_t w = Le32(&file[16]), h = Le32(&file[12]);
    CheckBlocks(blocks, file, blocks.dataOffset, w, h);
    Image image = Blank(w, h, {"", true, false}, "DDS");
    DecodeBlockSurface(blocks, file, blocks.dataOffset, image.levels[0][0]);
    return image;
}

} // namespace

Image DecodeDdsFaces(const std::vector<uint8_t> &file, Image shape) {
    const BlockFile blocks = BlocksOf(file);
    const bool cube = shape.textureType == kTextureCube;
    // A cube stores face by face, each with its chain; a volume's slices of level 0 come first, one after another.
    size_t chainBytes = 0;
    for (const auto &level : shape.levels) chainBytes += BlockLevelBytes(blocks, level[0].width, level[0].height);
    shape.levels.resize(1);
    for (size_t k = 0; k < shape.levels[0].size(); ++k) {
        Surface &s = shape.levels[0][k];
        DecodeBlockSurface(blocks, file, blocks.dataOffset + k * (cube ? chainBytes : BlockLevelBytes(blocks, s.width, s.height)), s);
    }
    return shape;
}

Image DecodePicture(const std::vector<uint8_t> &file, FileKind kind) {
    // Size from the header where there is one, before a library allocates anything.
    if (const auto size = PictureHeaderSize(file, kind)) CheckReadSize(size->width, size->height, size->sixteenBits ? 8 : 4);
    switch (kind) {
    case FileKind::Png: return DecodePng(file);
    case FileKind::Jpeg: return DecodeJpeg(file);
    case FileKind::Tiff: return DecodeTiff(file);
    case FileKind::Gif: return DecodeGif(file);
    case FileKind::Bmp: return DecodeBmp(file);
    case FileKind::Ico: return DecodeIco(file, "ICO");
    case FileKind::Dds: return DecodeBlockDds(file);
    default: break;
    }
    throw CodecFailure(CodecStep::Open, CodecReason::UnknownFormat, FileKindName(kind));
}

std::string DescribePicture(const std::vector<uint8_t> &file, PictureSize &size) {
    const FileKind kind = SniffFileKind(file, "");
    if (kind == FileKind::Tiff) {
        MemoryFile memory{file.data(), file.size(), 0, nullptr};
        TiffHandle tiff = OpenTiff(memory, "rm");
        if (!tiff) throw CodecFailure(CodecStep::Open, CodecReason::DamagedOrCutShort, "picture");
        uint32_t w = 0, h = 0;
        const TiffLayout layout = CheckedLayout(tiff.get(), w, h, "picture");
        size = {w, h, layout.frame.wide};
        return layout.frame.name;
    }
    const Image icon = DecodeIco(file, "picture");
    size = {icon.width, icon.height, false};
    return "32bpp BGRA";
}

namespace {

// ---- writers ----

void PngWrite(png_structp png, png_bytep data, size_t n) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    // No exception may cross libpng: out of memory is its error.
    try {
        out->insert(out->end(), data, data + n);
    } catch (const std::bad_alloc &) {
        png_error(png, "out of memory");
    }
}
void PngFlush(png_structp) {}

// libpng's defaults (adaptive filters, zlib level 6), no ancillary chunks:
// the file Wine's encoder writes through the same libpng and zlib. The row
// is the caller's: libpng's errors jump back here past this frame's objects.
bool WritePngRows(png_structp png, png_infop info, const Surface &level, PixelLayout layout, std::vector<uint8_t> &out,
                  std::vector<uint8_t> &row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    const int type = layout == PixelLayout::Gray8 ? PNG_COLOR_TYPE_GRAY
                     : layout == PixelLayout::Bgr8 ? PNG_COLOR_TYPE_RGB
                                                   : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, level.width, level.height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (uint32_t y = 0; y < level.height; ++y) {
        row = RowsInLayout(level, layout, y, 1);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

std::vector<uint8_t> EncodePng(const Surface &level, PixelLayout layout) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> out, row;
    const bool written = info && WritePngRows(png, info, level, layout, out, row);
    png_destroy_write_struct(&png, &info);
    if (!written) throw CodecFailure(CodecStep::Encode, CodecReason::NoReason, "PNG");
    return out;
}

// Uncompressed, one strip, no resolution: the tags Wine's encoder gives libtiff.
std::vector<uint8_t> EncodeTiff(const Surface &level, PixelLayout layout) {
    const bool wide = layout == PixelLayout::Rgb16 || layout == PixelLayout::Rgba16;
    const uint16_t samples = uint16_t(BytesPerPixel(layout) / (wide ? 2 : 1));
    std::vector<uint8_t> out;
    MemoryFile memory{nullptr, 0, 0, &out};
    TiffHandle tiff = OpenTiff(memory, "w");
    auto fail = [] { return CodecFailure(CodecStep::Encode, CodecReason::NoReason, "TIFF"); };
    if (!tiff) throw fail();
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, level.width);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, level.height);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (samples == 4) {
        const uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &unassociated);
    }
    for (uint32_t y = 0; y < level.height; ++y) {
        std::vector<uint8_t> row = RowsInLayout(level, layout, y, 1);
        if (!wide && samples >= 3)
            for (size_t i = 0; i + 2 < row.size(); i += samples) std::swap(row[i], row[i + 2]);
        if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0) throw fail();
    }
    tiff.reset();
    return out;
}

} // namespace

std::optional<std::vector<uint8_t>> EncodeWithPlatform(const Surface &level, PixelLayout layout, OutputKind kind) {
    switch (kind) {
    case OutputKind::Png:
        if (layout == PixelLayout::Gray8 || layout == PixelLayout::Bgr8 || layout == PixelLayout::Bgra8)
            return EncodePng(level, layout);
        break;
    case OutputKind::Tiff:
        if (layout != PixelLayout::GrayAlpha8 && layout != PixelLayout::Gray16) return EncodeTiff(level, layout);
        break;
    case OutputKind::Bmp:
        if (layout == PixelLayout::Bgr8) return WriteBmp(level, layout);
        break;
    case OutputKind::Dds: break;
    }
    return std::nullopt;
}

} // namespace grayconv
