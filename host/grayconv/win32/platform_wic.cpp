// Picture files through the Windows Imaging Component.
#include "formats/gray_writers.h"
#include "formats/png.h"
#include "services/platform.h"

#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace grayconv {

namespace {

// Owns one reference to a COM object.
template <typename T> class Com {
public:
    Com() = default;
    // A copy would hold the same pointer without a reference of its own, and the object would be
    // released twice.
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    // Gives COM calls the slot to write a new object into. It does not release what the slot held,
    // so it may be used only while the Com is empty; here each one is filled once.
    T **operator&() { return &p_; }
    T *operator->() const { return p_; }
    // A borrowed pointer: no reference is added, so it must not be used after the Com is gone.
    T *get() const { return p_; }

private:
    T *p_ = nullptr;
};

// A failure of the platform's codecs in words; `unnamed` for codes without a meaning of their own.
std::string HresultText(HRESULT hr, const char *unnamed) {
    static const struct {
        HRESULT code;
        const char *text;
    } kKnown[] = {
        {HRESULT(0x88982F50), "the platform has no codec for it"},
        {HRESULT(0x88982F07), "its format is not one the platform knows"},
        {HRESULT(0x88982F61), "its header is damaged"},
        {HRESULT(0x88982F60), "its image data is damaged"},
        {HRESULT(0x88982F62), "it holds no picture"},
        {HRESULT(0x88982F72), "the file ends before its data does (cut short)"},
        {HRESULT(0x80070026), "the file ends before its data does (cut short)"},
        {HRESULT(0x88982F80), "its pixel layout is not one the platform reads"},
        {HRESULT(0x88982F84), "its data is damaged"},
        {HRESULT(0x88982F81), "the platform cannot do that with it"},
        {E_OUTOFMEMORY, "out of memory"},
        {E_INVALIDARG, "the platform refused it"},
        {HRESULT(0x80070057), "the platform refused it"},
    };
    for (const auto &k : kKnown)
        if (k.code == hr) return k.text;
    return unnamed;
}

// For steps that depend on the platform rather than on the file's content. Only failure codes
// throw; success codes other than S_OK pass. Steps that read the file go through CheckFile, whose
// fallback text blames the data.
void Check(HRESULT hr, const std::string &what) {
    if (FAILED(hr)) throw Failure(what + ": " + HresultText(hr, "the platform gives no reason"));
}

// A decoder's failure on a file: an unnamed one (E_FAIL and others) comes from data it cannot follow.
void CheckFile(HRESULT hr, const std::string &what) {
    if (FAILED(hr)) throw Failure(what + ": " + HresultText(hr, "its data is damaged or cut short"));
}

// If the set-up throws, the static stays uninitialised and the next call tries again, so a failure
// is reported each time instead of leaving a null factory behind.
IWICImagingFactory &Factory() {
    // Created once and kept for the life of the process: releasing it at exit
    // would race COM's own teardown.
    static IWICImagingFactory *factory = [] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // RPC_E_CHANGED_MODE means that COM already runs on this thread under the other threading
        // model, which is good enough to create the factory.
        if (FAILED(init) && init != RPC_E_CHANGED_MODE) Check(init, "cannot start COM");
        IWICImagingFactory *f = nullptr;
        Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void **>(&f)),
              "the platform's imaging codecs (windowscodecs) are not available");
        return f;
    }();
    return *factory;
}

bool IsOneOf(const WICPixelFormatGUID &format, std::initializer_list<const GUID *> list) {
    for (const GUID *g : list)
        if (IsEqualGUID(format, *g)) return true;
    return false;
}

// The 16-bit layouts read as they are (the platform's converter turns them only
// into 8 bits): channels per pixel, and where blue, green, red and alpha sit (-1: none).
struct WideLayout {
    // Positions count 16-bit channels, not bytes: in 48bppRGB red is 0, green 1 and blue 2, at
    // byte offsets 0, 2 and 4.
    const GUID *format;
    int channels, blue, green, red, alpha;
};
// Gray names channel 0 three times, so the copy loop in DecodePicture spreads it to all colours
// without a special case. A layout added here is also read at 16 bits and reported as such by
// DescribePicture.
const WideLayout kWideLayouts[] = {
    {&GUID_WICPixelFormat16bppGray, 1, 0, 0, 0, -1},  {&GUID_WICPixelFormat48bppRGB, 3, 2, 1, 0, -1},
    {&GUID_WICPixelFormat48bppBGR, 3, 0, 1, 2, -1},   {&GUID_WICPixelFormat64bppRGBA, 4, 2, 1, 0, 3},
    {&GUID_WICPixelFormat64bppBGRA, 4, 0, 1, 2, 3},
};

const WideLayout *FindWide(const WICPixelFormatGUID &f) {
    for (const WideLayout &w : kWideLayouts)
        if (IsEqualGUID(f, *w.format)) return &w;
    return nullptr;
}

// Direct formats are settled by the list. For an indexed one the alpha sits in the palette, so
// that is fetched from the frame and asked; if any of those calls fails, the picture counts as
// opaque.
bool HasAlpha(IWICBitmapFrameDecode &frame, const WICPixelFormatGUID &f) {
    if (IsOneOf(f, {&GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppRGBA, &GUID_WICPixelFormat32bppPBGRA,
                    &GUID_WICPixelFormat32bppPRGBA, &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat64bppBGRA,
                    &GUID_WICPixelFormat64bppPRGBA, &GUID_WICPixelFormat64bppPBGRA}))
        return true;
    if (!IsOneOf(f, {&GUID_WICPixelFormat1bppIndexed, &GUID_WICPixelFormat2bppIndexed, &GUID_WICPixelFormat4bppIndexed,
                     &GUID_WICPixelFormat8bppIndexed}))
        return false;
    Com<IWICPalette> palette;
    BOOL alpha = FALSE;
    return SUCCEEDED(Factory().CreatePalette(&palette)) && SUCCEEDED(frame.CopyPalette(palette.get())) &&
           SUCCEEDED(palette->HasAlpha(&alpha)) && alpha;
}

// The platform's name of the pixel format; "" when it has none.
std::string PixelFormatName(const WICPixelFormatGUID &format) {
    Com<IWICComponentInfo> info;
    wchar_t name[128] = {};
    UINT length = 0;
    if (FAILED(Factory().CreateComponentInfo(format, &info)) ||
        FAILED(info->GetFriendlyName(UINT(sizeof name / sizeof name[0]), name, &length)))
        return "";
    char text[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// The members depend on each other in this order and are released in reverse: frame, decoder,
// stream.
struct Opened {
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
};

void Open(const std::vector<uint8_t> &file, const char *kind, Opened &o) {
    IWICImagingFactory &wic = Factory();
    Check(wic.CreateStream(&o.stream), "cannot make a stream");
    // The stream reads the caller's memory in place and takes no copy, so `file` must live
    // unchanged as long as the Opened. The cast only satisfies the signature.
    Check(o.stream->InitializeFromMemory(const_cast<BYTE *>(file.data()), DWORD(file.size())), "cannot make a stream");
    CheckFile(wic.CreateDecoderFromStream(o.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &o.decoder),
              std::string("the platform's imaging codecs cannot read this ") + kind + " file");
    // Further frames, such as later pages of a TIFF, are ignored.
    CheckFile(o.decoder->GetFrame(0, &o.frame), std::string("unreadable ") + kind + ": the platform's decoder finds no picture in it");
}

// The frame through the platform's converter to 32-bit BGRA.
IWICBitmapSource *ToBgra8(IWICBitmapFrameDecode &frame, const WICPixelFormatGUID &format, const char *name,
                          Com<IWICFormatConverter> &converter) {
    // The pointer returned at the end is borrowed from `converter`, which the caller therefore has
    // to keep until the pixels are copied.
    Check(Factory().CreateFormatConverter(&converter), "cannot make a format converter");
    // The target has straight alpha, so premultiplied sources are converted back on the way.
    CheckFile(converter->Initialize(&frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              std::string("the platform cannot convert the ") + name + " file's pixels" +
                  (PixelFormatName(format).empty() ? "" : " (" + PixelFormatName(format) + ")") + " to 32-bit BGRA");
    return converter.get();
}

} // namespace

// Fills in the pixels of a shape the caller has prepared: the number of surfaces in its level 0
// and their sizes decide what is asked of the decoder.
Image DecodeDdsFaces(const std::vector<uint8_t> &file, Image shape) {
    Opened o;
    Open(file, "DDS", o);
    Com<IWICDdsDecoder> dds;
    CheckFile(o.decoder->QueryInterface(IID_IWICDdsDecoder, reinterpret_cast<void **>(&dds)),
              "the platform's decoder reads this DDS file only as one picture");
    const bool cube = shape.textureType == kTextureCube;
    // Only level 0 is decoded, and smaller levels in the shape are dropped.
    shape.levels.resize(1);
    for (size_t k = 0; k < shape.levels[0].size(); ++k) {
        Surface &s = shape.levels[0][k];
        // A cube's faces are array elements; a volume's slices are slices of element 0.
        Com<IWICBitmapFrameDecode> frame;
        // The arguments are array index, mip level and slice: for k = 3 a cube asks for (3, 0, 0),
        // a volume for (0, 0, 3).
        CheckFile(dds->GetFrame(cube ? UINT(k) : 0, 0, cube ? 0 : UINT(k), &frame),
                  "unreadable DDS: the platform's decoder finds no " + std::string(cube ? "face " : "slice ") +
                      std::to_string(k));
        UINT w = 0, h = 0;
        WICPixelFormatGUID format{};
        CheckFile(frame->GetSize(&w, &h), "unreadable DDS");
        CheckFile(frame->GetPixelFormat(&format), "unreadable DDS");
        // The surface keeps the size from the shape while its bytes are sized from the decoder's
        // answer, so the two must agree or later readers would misjudge the rows.
        if (w != s.width || h != s.height)
            throw Failure("unreadable DDS: the platform's decoder gives " + std::to_string(k) + " a size the header does not");
        Com<IWICFormatConverter> converter;
        IWICBitmapSource *source = ToBgra8(*frame.get(), format, "DDS", converter);
        s.bytes.resize(size_t(w) * h * 4);
        CheckFile(source->CopyPixels(nullptr, w * 4, UINT(s.bytes.size()), s.bytes.data()),
                  "unreadable DDS: the platform's decoder stopped inside the pixels");
    }
    return shape;
}

// Takes one of two routes by pixel format: layouts in the 16-bit table are read as they are and
// rearranged to BGRA, everything else passes through the converter to 8-bit BGRA. Either way the
// image is filled band by band.
Image DecodePicture(const std::vector<uint8_t> &file, FileKind kind) {
    const char *name = FileKindName(kind);
    // Size from the header where there is one, before the platform's decoder holds a copy.
    if (const auto size = PictureHeaderSize(file, kind))
        CheckReadSize(size->width, size->height, size->sixteenBits ? 8 : 4);
    PngHeader png;
    // Done before the platform opens the file, so what CheckPng rejects never reaches its decoder.
    if (kind == FileKind::Png) png = CheckPng(file);
    Opened o;
    Open(file, name, o);
    UINT w = 0, h = 0;
    WICPixelFormatGUID format{};
    CheckFile(o.frame->GetSize(&w, &h), std::string("unreadable ") + name);
    CheckFile(o.frame->GetPixelFormat(&format), std::string("unreadable ") + name);
    if (w == 0 || h == 0) throw Failure(std::string("unreadable ") + name + ": a size of 0 pixels");
    const WideLayout *wide = FindWide(format);
    // Checked again with the decoder's own size and depth, because the first check is skipped for
    // files whose header gives no size. It has to precede the allocation of the pixels.
    CheckReadSize(w, h, wide ? 8 : 4);
    // A PNG's own header decides about alpha; for other kinds it is read off the decoder's pixel
    // format.
    const bool alpha = kind == FileKind::Png ? png.HasAlpha() : HasAlpha(*o.frame.get(), format);

    Com<IWICFormatConverter> converter;
    IWICBitmapSource *source = o.frame.get();
    // `converter` is declared outside this branch because `source` borrows from it until the last
    // band is copied.
    if (!wide) source = ToBgra8(*o.frame.get(), format, name, converter);

    Image image;
    image.channelFormat = wide ? Channel16 : Channel8;
    image.dataType = alpha ? WithAlpha : Opaque;
    image.width = w;
    image.height = h;
    const size_t stride = size_t(w) * (wide ? 8 : 4);
    image.levels = {{Surface{w, h, std::vector<uint8_t>(stride * h)}}};
    uint8_t *out = image.levels[0][0].bytes.data();
    // In bands, so that the converter's buffer (or the 16-bit band) stays small.
    const size_t inStride = wide ? size_t(w) * 2 * size_t(wide->channels) : stride;
    // Bands of about 4 MiB of output: 4096 pixels at 4 bytes make rows of 16384 bytes and so bands
    // of 256 rows. A row longer than 4 MiB still gives a band of one, without which the loop would
    // not advance.
    const UINT band = std::max<UINT>(1, UINT((size_t(1) << 22) / stride));
    std::vector<uint8_t> words(wide ? inStride * std::min(band, h) : 0);
    for (UINT y = 0; y < h; y += band) {
        // The last band takes what is left: 600 rows in bands of 256 are read as 256, 256 and 88.
        const UINT rows = std::min(band, h - y);
        const WICRect rect{0, INT(y), INT(w), INT(rows)};
        // 8-bit pixels land straight in the image; 16-bit ones stop in `words` first, since their
        // channels may differ in number and order.
        uint8_t *into = wide ? words.data() : out + stride * y;
        CheckFile(source->CopyPixels(&rect, UINT(inStride), UINT(inStride * rows), into),
                  std::string("unreadable ") + name + ": the platform's decoder stopped inside the pixels");
        if (!wide) continue;
        uint8_t *p = out + stride * y;
        const int at[4] = {wide->blue, wide->green, wide->red, wide->alpha};
        // Rows are tightly packed on both sides, so one count runs through the whole band. Each
        // pixel moves the output by 8 bytes and the input by its own size, 6 for three channels.
        for (size_t i = 0; i < size_t(w) * rows; ++i, p += 8, into += 2 * wide->channels)
            for (int c = 0; c < 4; ++c) {
                // A channel the source lacks becomes 0xFFFF, fully opaque; in the table only alpha
                // is ever absent. A gray word of 0x1234 thus ends up as 1234, 1234, 1234, FFFF.
                if (at[c] < 0) p[2 * c] = p[2 * c + 1] = 0xFF;
                else std::memcpy(p + 2 * c, into + 2 * at[c], 2);
            }
    }
    return image;
}

// Only the decoder's header information is queried and no pixels are copied, so the read limit is
// not applied here.
std::string DescribePicture(const std::vector<uint8_t> &file, PictureSize &size) {
    Opened o;
    Open(file, "picture", o);
    UINT w = 0, h = 0;
    WICPixelFormatGUID format{};
    CheckFile(o.frame->GetSize(&w, &h), "unreadable");
    CheckFile(o.frame->GetPixelFormat(&format), "unreadable");
    size = {w, h, FindWide(format) != nullptr};
    const std::string name = PixelFormatName(format);
    return name.empty() ? "a pixel layout the platform does not name" : name;
}

namespace {
// Null stands for a layout this code cannot hand to the platform's encoders; Encode turns it into
// nullopt and WritePicture moves on.
const GUID *WicLayout(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Gray8: return &GUID_WICPixelFormat8bppGray;
    case PixelLayout::Bgr8: return &GUID_WICPixelFormat24bppBGR;
    case PixelLayout::Bgra8: return &GUID_WICPixelFormat32bppBGRA;
    case PixelLayout::Gray16: return &GUID_WICPixelFormat16bppGray;
    case PixelLayout::Rgb16: return &GUID_WICPixelFormat48bppRGB;
    case PixelLayout::Rgba16: return &GUID_WICPixelFormat64bppRGBA;
    case PixelLayout::GrayAlpha8: break;
    }
    return nullptr;
}

// nullopt when the encoder does not take the layout as it is.
std::optional<std::vector<uint8_t>> Encode(const Surface &level, PixelLayout layout, OutputKind kind) {
    const GUID *wanted = WicLayout(layout);
    if (!wanted) return std::nullopt;
    IWICImagingFactory &wic = Factory();
    const GUID &container = kind == OutputKind::Png    ? GUID_ContainerFormatPng
                            : kind == OutputKind::Tiff ? GUID_ContainerFormatTiff
                                                       : GUID_ContainerFormatBmp;
    Com<IStream> stream;
    // TRUE ties the memory block to the stream, which frees it on its last release. The result
    // must therefore be copied out before this function returns.
    Check(CreateStreamOnHGlobal(nullptr, TRUE, &stream), "cannot make a stream");
    Com<IWICBitmapEncoder> encoder;
    Check(wic.CreateEncoder(container, nullptr, &encoder),
          std::string("the platform has no ") + OutputKindName(kind) + " encoder");
    Check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "the encoder failed to start");
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    Check(encoder->CreateNewFrame(&frame, &options), "the encoder failed to start a frame");
    Check(frame->Initialize(options.get()), "the encoder failed to start a frame");
    Check(frame->SetSize(level.width, level.height), "the encoder refused the size");
    // A copy, because SetPixelFormat writes back the format the encoder will really use. A
    // difference means the pixels would be converted, so the layout is given up before any are
    // written.
    WICPixelFormatGUID format = *wanted;
    Check(frame->SetPixelFormat(&format), "the encoder refused the pixel format");
    if (!IsEqualGUID(format, *wanted)) return std::nullopt;
    // WritePicture has made sure that 8 bytes per pixel, the widest layout, fit 32 bits for this
    // width, so the product cannot wrap.
    const uint32_t stride = level.width * BytesPerPixel(layout);
    const uint32_t band = std::max<uint32_t>(1, (uint32_t(1) << 22) / stride);
    for (uint32_t y = 0; y < level.height; y += band) {
        const uint32_t rows = std::min(band, level.height - y);
        std::vector<uint8_t> bytes = RowsInLayout(level, layout, y, rows);
        Check(frame->WritePixels(rows, stride, UINT(bytes.size()), bytes.data()), "the encoder failed");
    }
    // The frame must be committed before the encoder, and both before the stream is read, or the
    // file in memory would be incomplete.
    Check(frame->Commit(), "the encoder failed");
    Check(encoder->Commit(), "the encoder failed");
    HGLOBAL memory = nullptr;
    Check(GetHGlobalFromStream(stream.get(), &memory), "the encoder's output is lost");
    STATSTG stat{};
    // The size is asked of the stream because the memory block behind it may be larger than what
    // was written.
    Check(stream->Stat(&stat, STATFLAG_NONAME), "the encoder's output is lost");
    // The block still belongs to the stream: it is locked for the copy and unlocked, but not freed
    // here.
    const auto *p = static_cast<const uint8_t *>(GlobalLock(memory));
    std::vector<uint8_t> out(p, p + size_t(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return out;
}
} // namespace

// Tries the exact layouts in the order ExactLayouts gives them and returns the first that can be
// written. A few pairs of format and layout go to grayconv's own writers, the rest to the
// platform. A layout the encoder would change leads on to the next one, whereas a real encoder
// failure throws and ends the search.
WrittenPicture WritePicture(const Surface &level, ChannelFormat format, OutputKind kind) {
    // Rejects widths from 536870912 on, where 8 bytes per pixel reach 2^32 and the row size no
    // longer fits the encoder's 32-bit stride.
    if (uint64_t(level.width) * 8 > UINT32_MAX) throw Failure("the level is too wide for the encoder");
    for (PixelLayout layout : ExactLayouts(level, format)) {
        // PNGs with 16-bit samples never reach the platform's encoder: the first exact layout is
        // written here.
        if (kind == OutputKind::Png && (layout == PixelLayout::GrayAlpha8 || format == Channel16))
            return {WritePng(level, layout), layout};
        if (kind == OutputKind::Tiff && layout == PixelLayout::Gray16) return {WriteGray16Tiff(level), layout};
        if (kind == OutputKind::Bmp && layout == PixelLayout::Gray8) return {WriteGray8Bmp(level), layout};
        if (auto bytes = Encode(level, layout, kind)) return {std::move(*bytes), layout};
    }
    throw Failure(std::string("the platform's ") + OutputKindName(kind) + " encoder takes no layout that holds " +
                  (format == Channel16 ? "16-bit pixels" : "these pixels (with alpha)") + " exactly; write a .png or .tif");
}

} // namespace grayconv
