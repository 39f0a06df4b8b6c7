// Picture files through the Windows Imaging Component.
#include "formats/codec_messages.h"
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
    // Gives COM calls the place to store a new object. What is already held is not released first,
    // so use it on an empty Com.
    T **operator&() { return &p_; }
    T *operator->() const { return p_; }
    T *get() const { return p_; }

private:
    T *p_ = nullptr;
};

// The reason of a failure of the platform's codecs; `unnamed` for codes without a meaning of their own.
CodecReason Reason(HRESULT hr, CodecReason unnamed) {
    static const struct {
        HRESULT code;
        CodecReason reason;
    } kKnown[] = {
        {HRESULT(0x88982F50), CodecReason::NoCodec},
        {HRESULT(0x88982F07), CodecReason::UnknownFormat},
        {HRESULT(0x88982F61), CodecReason::DamagedHeader},
        {HRESULT(0x88982F60), CodecReason::DamagedImageData},
        {HRESULT(0x88982F62), CodecReason::NoPicture},
        {HRESULT(0x88982F72), CodecReason::CutShort},
        {HRESULT(0x80070026), CodecReason::CutShort},
        {HRESULT(0x88982F80), CodecReason::UnreadableLayout},
        {HRESULT(0x88982F84), CodecReason::DamagedData},
        {HRESULT(0x88982F81), CodecReason::CannotDo},
        {E_OUTOFMEMORY, CodecReason::OutOfMemory},
        {E_INVALIDARG, CodecReason::Refused},
        {HRESULT(0x80070057), CodecReason::Refused},
    };
    for (const auto &k : kKnown)
        if (k.code == hr) return k.reason;
    return unnamed;
}

// For steps that do not depend on the content of an input file: a code outside the table gets
// NoReason, where CheckFile blames the data.
void Check(HRESULT hr, CodecStep step, const std::string &kind = "", const std::string &detail = "") {
    if (FAILED(hr)) throw CodecFailure(step, Reason(hr, CodecReason::NoReason), kind, detail);
}

// A decoder's failure on a file: an unnamed one (E_FAIL and others) comes from data it cannot follow.
void CheckFile(HRESULT hr, CodecStep step, const std::string &kind, const std::string &detail = "") {
    if (FAILED(hr)) throw CodecFailure(step, Reason(hr, CodecReason::DamagedOrCutShort), kind, detail);
}

// Throws when COM or the factory cannot start; the static then stays unset, so the next call tries
// again. Callers get a borrowed reference and must not release it.
IWICImagingFactory &Factory() {
    // Created once and kept for the life of the process: releasing it at exit
    // would race COM's own teardown.
    static IWICImagingFactory *factory = [] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // RPC_E_CHANGED_MODE means that this thread already runs COM in another threading mode,
        // which still lets the factory be created.
        if (FAILED(init) && init != RPC_E_CHANGED_MODE)
            throw Failure(std::string("cannot start COM: ") + CodecReasonText(Reason(init, CodecReason::NoReason)));
        IWICImagingFactory *f = nullptr;
        Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void **>(&f)),
              CodecStep::StartCodecs);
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
    const GUID *format;
    int channels, blue, green, red, alpha;
};
// The positions count 16-bit words within a pixel. Gray names word 0 for blue, green and red, so
// that one value fills all three.
const WideLayout kWideLayouts[] = {
    {&GUID_WICPixelFormat16bppGray, 1, 0, 0, 0, -1},  {&GUID_WICPixelFormat48bppRGB, 3, 2, 1, 0, -1},
    {&GUID_WICPixelFormat48bppBGR, 3, 0, 1, 2, -1},   {&GUID_WICPixelFormat64bppRGBA, 4, 2, 1, 0, 3},
    {&GUID_WICPixelFormat64bppBGRA, 4, 0, 1, 2, 3},
};

// A null result sends the picture through the converter to 8 bits per channel. That includes the
// premultiplied 64-bit formats, which HasAlpha knows but this table does not.
const WideLayout *FindWide(const WICPixelFormatGUID &f) {
    for (const WideLayout &w : kWideLayouts)
        if (IsEqualGUID(f, *w.format)) return &w;
    return nullptr;
}

bool HasAlpha(IWICBitmapFrameDecode &frame, const WICPixelFormatGUID &f) {
    if (IsOneOf(f, {&GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppRGBA, &GUID_WICPixelFormat32bppPBGRA,
                    &GUID_WICPixelFormat32bppPRGBA, &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat64bppBGRA,
                    &GUID_WICPixelFormat64bppPRGBA, &GUID_WICPixelFormat64bppPBGRA}))
        return true;
    // An indexed format does not tell by itself whether it has alpha, since its colours are in the
    // palette; the remaining formats count as opaque.
    if (!IsOneOf(f, {&GUID_WICPixelFormat1bppIndexed, &GUID_WICPixelFormat2bppIndexed, &GUID_WICPixelFormat4bppIndexed,
                     &GUID_WICPixelFormat8bppIndexed}))
        return false;
    Com<IWICPalette> palette;
    BOOL alpha = FALSE;
    // Each call needs the one before it to succeed. A palette that cannot be read makes the
    // picture opaque instead of failing the decode.
    return SUCCEEDED(Factory().CreatePalette(&palette)) && SUCCEEDED(frame.CopyPalette(palette.get())) &&
           SUCCEEDED(palette->HasAlpha(&alpha)) && alpha;
}

// The platform's name of the pixel format; "" when it has none.
std::string PixelFormatName(const WICPixelFormatGUID &format) {
    Com<IWICComponentInfo> info;
    wchar_t name[128] = {};
    UINT length = 0;
    // A pixel format's GUID is also the identifier of its component, so it can be looked up
    // directly. A failure only costs the name, which serves messages and descriptions.
    if (FAILED(Factory().CreateComponentInfo(format, &info)) ||
        FAILED(info->GetFriendlyName(UINT(sizeof name / sizeof name[0]), name, &length)))
        return "";
    char text[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Members are destroyed in reverse order: the frame goes first, then the decoder it came from,
// then the stream both read from.
struct Opened {
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
};

// Fills `o` step by step; when a step throws, the caller's Opened releases what was made so far.
// `file` must outlive `o`, because the stream reads the caller's bytes in place.
void Open(const std::vector<uint8_t> &file, const char *kind, Opened &o) {
    IWICImagingFactory &wic = Factory();
    Check(wic.CreateStream(&o.stream), CodecStep::MakeStream);
    Check(o.stream->InitializeFromMemory(const_cast<BYTE *>(file.data()), DWORD(file.size())), CodecStep::MakeStream);
    CheckFile(wic.CreateDecoderFromStream(o.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &o.decoder),
              CodecStep::Open, kind);
    // Frame 0 is the only one asked for, so later pages of a TIFF or frames of an animation are
    // ignored.
    CheckFile(o.decoder->GetFrame(0, &o.frame), CodecStep::FindPicture, kind);
}

// The frame through the platform's converter to 32-bit BGRA.
IWICBitmapSource *ToBgra8(IWICBitmapFrameDecode &frame, const WICPixelFormatGUID &format, const char *name,
                          Com<IWICFormatConverter> &converter) {
    Check(Factory().CreateFormatConverter(&converter), CodecStep::MakeConverter);
    CheckFile(converter->Initialize(&frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              CodecStep::Convert, name, PixelFormatName(format));
    // The pointer is borrowed: the caller's `converter` holds the reference and must live until
    // the pixels are copied.
    return converter.get();
}

} // namespace

// `shape` brings the texture type and the expected surfaces with their sizes; this fills in their
// pixels as 8-bit BGRA. Taking it by value lets the function change it and hand it back.
Image DecodeDdsFaces(const std::vector<uint8_t> &file, Image shape) {
    Opened o;
    Open(file, "DDS", o);
    Com<IWICDdsDecoder> dds;
    CheckFile(o.decoder->QueryInterface(IID_IWICDdsDecoder, reinterpret_cast<void **>(&dds)), CodecStep::DdsAsOnePicture, "DDS");
    const bool cube = shape.textureType == kTextureCube;
    // Only the largest level is decoded, so the entries for smaller ones are dropped.
    shape.levels.resize(1);
    for (size_t k = 0; k < shape.levels[0].size(); ++k) {
        Surface &s = shape.levels[0][k];
        // A cube's faces are array elements; a volume's slices are slices of element 0.
        Com<IWICBitmapFrameDecode> frame;
        // The arguments are array element, mip level and slice. For k = 3 a cube asks for (3, 0,
        // 0) and a volume for (0, 0, 3).
        CheckFile(dds->GetFrame(cube ? UINT(k) : 0, 0, cube ? 0 : UINT(k), &frame),
                  cube ? CodecStep::DdsFace : CodecStep::DdsSlice, "DDS", std::to_string(k));
        UINT w = 0, h = 0;
        WICPixelFormatGUID format{};
        CheckFile(frame->GetSize(&w, &h), CodecStep::ReadFrame, "DDS");
        CheckFile(frame->GetPixelFormat(&format), CodecStep::ReadFrame, "DDS");
        // The surface keeps the size it came with while its buffer is sized from the frame, so the
        // two have to agree before any pixel is copied.
        if (w != s.width || h != s.height)
            throw Failure(CodecStepText(CodecStep::DdsFaceSize, "DDS", std::to_string(k)));
        Com<IWICFormatConverter> converter;
        IWICBitmapSource *source = ToBgra8(*frame.get(), format, "DDS", converter);
        s.bytes.resize(size_t(w) * h * 4);
        CheckFile(source->CopyPixels(nullptr, w * 4, UINT(s.bytes.size()), s.bytes.data()), CodecStep::ReadPixels, "DDS");
    }
    return shape;
}

// Decodes the first picture of a file to one level of four channels in the order blue, green, red,
// alpha: 16 bits each when FindWide knows the format, otherwise 8. The size is checked before the
// image is allocated.
Image DecodePicture(const std::vector<uint8_t> &file, FileKind kind) {
    const char *name = FileKindName(kind);
    // Size from the header where there is one, before the platform's decoder holds a copy.
    if (const auto size = PictureHeaderSize(file, kind))
        CheckReadSize(size->width, size->height, size->sixteenBits ? 8 : 4);
    PngHeader png;
    // Runs before the platform's decoder sees the file. For a PNG, this header and not the
    // decoder's pixel format later decides whether there is alpha.
    if (kind == FileKind::Png) png = CheckPng(file);
    Opened o;
    Open(file, name, o);
    UINT w = 0, h = 0;
    WICPixelFormatGUID format{};
    CheckFile(o.frame->GetSize(&w, &h), CodecStep::ReadFrame, name);
    CheckFile(o.frame->GetPixelFormat(&format), CodecStep::ReadFrame, name);
    if (w == 0 || h == 0) throw Failure(CodecStepText(CodecStep::ZeroSize, name));
    const WideLayout *wide = FindWide(format);
    // Repeats the check with the size the decoder reports, because not every file yields one from
    // its header.
    CheckReadSize(w, h, wide ? 8 : 4);
    const bool alpha = kind == FileKind::Png ? png.HasAlpha() : HasAlpha(*o.frame.get(), format);

    Com<IWICFormatConverter> converter;
    IWICBitmapSource *source = o.frame.get();
    if (!wide) source = ToBgra8(*o.frame.get(), format, name, converter);

    Image image = MakeOneLevel(w, h, wide ? Channel16 : Channel8, alpha ? WithAlpha : Opaque);
    const size_t stride = size_t(w) * (wide ? 8 : 4);
    uint8_t *out = image.levels[0][0].bytes.data();
    // In bands, so that the converter's buffer (or the 16-bit band) stays small.
    const size_t inStride = wide ? size_t(w) * 2 * size_t(wide->channels) : stride;
    // A band is about 4 MiB of output: 1024 pixels at 4 bytes make a stride of 4096 and a band of
    // 1024 rows. A row longer than 4 MiB would give 0, and the loop would never advance, hence the
    // minimum of 1.
    const UINT band = std::max<UINT>(1, UINT((size_t(1) << 22) / stride));
    // Stays empty for 8-bit pictures, whose bands are copied straight into the image.
    std::vector<uint8_t> words(wide ? inStride * std::min(band, h) : 0);
    for (UINT y = 0; y < h; y += band) {
        // The last band may be shorter: 2500 rows in bands of 1024 are read as 1024, 1024 and 452.
        const UINT rows = std::min(band, h - y);
        const WICRect rect{0, INT(y), INT(w), INT(rows)};
        uint8_t *into = wide ? words.data() : out + stride * y;
        CheckFile(source->CopyPixels(&rect, UINT(inStride), UINT(inStride * rows), into), CodecStep::ReadPixels, name);
        if (!wide) continue;
        uint8_t *p = out + stride * y;
        // Lists the source word for each output channel. 48-bit RGB gives {2, 1, 0, -1}, so the
        // output's blue comes from bytes 4 and 5 of the source pixel.
        const int at[4] = {wide->blue, wide->green, wide->red, wide->alpha};
        for (size_t i = 0; i < size_t(w) * rows; ++i, p += 8, into += 2 * wide->channels)
            for (int c = 0; c < 4; ++c) {
                // A channel the source lacks, which can only be alpha, becomes 65535, fully
                // opaque.
                if (at[c] < 0) p[2 * c] = p[2 * c + 1] = 0xFF;
                else std::memcpy(p + 2 * c, into + 2 * at[c], 2);
            }
    }
    return image;
}

// Reads the size and the format's name without copying any pixels. No file kind is known here, so
// failures speak of a "picture".
std::string DescribePicture(const std::vector<uint8_t> &file, PictureSize &size) {
    Opened o;
    Open(file, "picture", o);
    UINT w = 0, h = 0;
    WICPixelFormatGUID format{};
    CheckFile(o.frame->GetSize(&w, &h), CodecStep::ReadFrame, "picture");
    CheckFile(o.frame->GetPixelFormat(&format), CodecStep::ReadFrame, "picture");
    // The last value is true just for the formats that DecodePicture keeps at 16 bits; one it
    // would convert down is reported as not wide.
    size = {w, h, FindWide(format) != nullptr};
    const std::string name = PixelFormatName(format);
    return name.empty() ? kNamelessLayout : name;
}

namespace {
// Null means that the layout has no counterpart here. EncodeWithPlatform then returns nothing and
// WritePicture moves on to its next layout.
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
} // namespace

// An empty result means that the layout cannot be written as it is and another may be tried; a
// failing platform call throws instead.
std::optional<std::vector<uint8_t>> EncodeWithPlatform(const Surface &level, PixelLayout layout, OutputKind kind) {
    const GUID *wanted = WicLayout(layout);
    if (!wanted) return std::nullopt;
    IWICImagingFactory &wic = Factory();
    const GUID &container = kind == OutputKind::Png    ? GUID_ContainerFormatPng
                            : kind == OutputKind::Tiff ? GUID_ContainerFormatTiff
                                                       : GUID_ContainerFormatBmp;
    Com<IStream> stream;
    // TRUE makes the stream own its memory block and free it on release, so the encoded bytes have
    // to be copied out before this function returns.
    Check(CreateStreamOnHGlobal(nullptr, TRUE, &stream), CodecStep::MakeStream);
    Com<IWICBitmapEncoder> encoder;
    Check(wic.CreateEncoder(container, nullptr, &encoder), CodecStep::NoEncoder, OutputKindName(kind));
    Check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), CodecStep::StartEncoder);
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    Check(encoder->CreateNewFrame(&frame, &options), CodecStep::StartFrame);
    Check(frame->Initialize(options.get()), CodecStep::StartFrame);
    Check(frame->SetSize(level.width, level.height), CodecStep::EncodeSize);
    WICPixelFormatGUID format = *wanted;
    Check(frame->SetPixelFormat(&format), CodecStep::EncodeLayout);
    // SetPixelFormat succeeds even when the encoder lacks the format and writes back the nearest
    // one it has. Going on would hand it rows in the wrong layout.
    if (!IsEqualGUID(format, *wanted)) return std::nullopt;
    // The product fits 32 bits because WritePicture has already refused levels too wide for 8
    // bytes per pixel.
    const uint32_t stride = level.width * BytesPerPixel(layout);
    const uint32_t band = std::max<uint32_t>(1, (uint32_t(1) << 22) / stride);
    for (uint32_t y = 0; y < level.height; y += band) {
        const uint32_t rows = std::min(band, level.height - y);
        // Only one band of converted rows exists at a time, about 4 MiB or a single longer row.
        std::vector<uint8_t> bytes = RowsInLayout(level, layout, y, rows);
        Check(frame->WritePixels(rows, stride, UINT(bytes.size()), bytes.data()), CodecStep::Encode);
    }
    // The frame has to be committed before the encoder; the file in the stream is complete only
    // after both.
    Check(frame->Commit(), CodecStep::Encode);
    Check(encoder->Commit(), CodecStep::Encode);
    HGLOBAL memory = nullptr;
    // The handle still belongs to the stream and must not be freed here.
    Check(GetHGlobalFromStream(stream.get(), &memory), CodecStep::EncodedOutput);
    STATSTG stat{};
    // The length comes from the stream because the memory block may be larger than what was
    // written to it. STATFLAG_NONAME leaves out the name, which would otherwise have to be freed.
    Check(stream->Stat(&stat, STATFLAG_NONAME), CodecStep::EncodedOutput);
    const auto *p = static_cast<const uint8_t *>(GlobalLock(memory));
    // The pointer is valid only while the block is locked, so the copy comes before the unlock.
    std::vector<uint8_t> out(p, p + size_t(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return out;
}

} // namespace grayconv
