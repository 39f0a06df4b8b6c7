// Picture files through Debian's image libraries: libpng, libjpeg-turbo,
// libtiff, giflib, stb_image (BMP and the bitmaps inside icons) and libsquish
// (BC1 to BC3). Every kind reads into the pixels, the layout names and the
// refusals of the Windows build's imaging codecs, so that both builds convert
// a file alike; the libraries' own messages never reach the user.
#include "posix/image_frames.h"

#include "formats/dds.h"
#include "formats/gray_writers.h"
#include "formats/png.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <squish.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

namespace grayconv {

using namespace images;

namespace {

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
// it, the header is refused. Strict, libpng's forgiven faults are errors and
// the stream is read to IEND, so that a fault in the image data fails the
// reading. `header` tells where a failure happened.
bool ReadPngRows(png_structp png, png_infop info, PngSource &source, png_bytep *rows, size_t rowBytes, bool strict,
                 bool &header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &source, PngRead);
    if (strict) png_set_benign_errors(png, 0);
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
    if (strict) png_read_end(png, nullptr);
    return true;
}

bool ReadPng(const std::vector<uint8_t> &file, Image &image, bool strict, bool &inHeader) {
    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y) rows[y] = Row(image, y);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngSource source{&file, 0};
    const size_t rowBytes = size_t(image.width) * (image.channelFormat == Channel16 ? 8 : 4);
    const bool read = info && ReadPngRows(png, info, source, rows.data(), rowBytes, strict, inHeader);
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

} // namespace

// The chunks are checked first and the image data by libpng's strict reading,
// which inflates the stream once where CheckPng would inflate it a second time.
// Whatever fails either way is checked in full, which names the file's first
// fault, and what passes that (a fault libpng forgives, such as an ancillary
// chunk's CRC) is read as libpng reads it by default: the Windows build's path.
Image images::DecodePng(const std::vector<uint8_t> &file) {
    PngHeader header;
    try {
        header = CheckPngChunks(file);
    } catch (const Failure &) {
        CheckPng(file);
        throw;
    }
    Image image = Blank(header.width, header.height, {"", header.HasAlpha(), header.bitDepth == 16}, "PNG");
    bool inHeader = false;
    if (ReadPng(file, image, true, inHeader)) return image;
    CheckPng(file);
    if (ReadPng(file, image, false, inHeader)) return image;
    if (inHeader) throw CodecFailure(CodecStep::Open, CodecReason::UnknownFormat, "PNG");
    throw CodecFailure(CodecStep::ReadPixels, CodecReason::DamagedOrCutShort, "PNG");
}

namespace {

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
    if (kind == FileKind::Tiff) return DescribeTiff(file, size);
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
