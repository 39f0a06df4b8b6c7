// Throughput of Grayscale.dll as a host sees it: a 32-bit program that loads
// the DLL and times KX_PluginCodecDecompressTexture and
// KX_PluginCodecCompressTexture on one-level textures, through host services
// that hand back buffers allocated and touched beforehand. Beside them, in the
// same process and on the same buffers: memcpy of the Bgra8 bytes, a fixed-point
// SSE2 gray loop ((77 R + 150 G + 29 B) >> 8, inexact) and the plain scalar
// double formula. Every figure is the fastest of several runs. Given another
// build of the DLL (an earlier one, say), the per-call figures are also taken
// for it, the two DLLs in turn in the same run, with their ratios.
//   dll_bench.exe <Grayscale.dll> <table.md> <plot.svg> [<other Grayscale.dll>]
#include "codec/catalogue.h"
#include "codec/kernels.h"
#include "codec/luminance.h"
#include "codec/sizes.h"
#include "settings/compress_params.h"

#include <emmintrin.h>
#include <windows.h>

#include <grayscale/plugin_api.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace grayscale;
using namespace grayscale::codec;

namespace {

// ---- A host whose services allocate nothing --------------------------------

struct BenchTexture {
    // This member has to stay first: GetLevel casts the set's address back to a BenchTexture,
    // which holds only at offset zero. The braces zero the fields that nobody fills in.
    TextureSet set{};
    TextureLevel level{};
};

// Shared by every case and by both DLLs: bgra and packed are the sources, destination takes all
// output. main sizes them once for the largest case; resizing them later would leave the pointers
// stored in texture levels dangling.
struct Buffers {
    std::vector<uint8_t> bgra, packed, destination;
};
Buffers g_buffers;

TextureLevel *KX_CDECL GetLevel(uint32_t, TextureSet *set, int32_t level, int32_t face) {
    // The records handed to the plug-in are the first member of a BenchTexture.
    return level == 0 && face == 0 ? &reinterpret_cast<BenchTexture *>(set)->level : nullptr;
}
uint32_t KX_CDECL AllocateTextureSet(uint32_t, TextureSet *set, ChannelFormat channelFormat,
                                     DataType dataType, int32_t textureType, uint32_t width,
                                     uint32_t height, int32_t depth) {
    // Only the description is recorded. Pixel memory comes from AllocateLevel or
    // AllocatePackedLevel, which both go through Hand.
    set->channelFormat = channelFormat;
    set->dataType = dataType;
    set->textureType = textureType;
    set->width = width;
    set->height = height;
    set->depth = depth;
    set->levelCount = 0;
    return 1;
}
uint32_t Hand(TextureLevel *level, uint32_t width, uint32_t height, size_t bytes) {
    // A request larger than the buffer is refused with 0, so that the plug-in cannot be given too
    // little room. The largest one, 8192 * 4096 pixels at 8 bytes, is 268,435,456 bytes and fits
    // exactly. Every level gets the same pointer, so only one destination can be in use at a time.
    if (bytes > g_buffers.destination.size()) return 0;
    level->width = width;
    level->height = height;
    level->data = g_buffers.destination.data();
    return 1;
}
uint32_t KX_CDECL AllocateLevel(uint32_t, TextureLevel *level, uint32_t width, uint32_t height,
                                ChannelFormat channelFormat, DataType) {
    // Channel16 pixels take 8 bytes and all others 4. Casting the width first makes the product a
    // size_t.
    return Hand(level, width, height,
                size_t(width) * height * (channelFormat == Channel16 ? 8 : 4));
}
uint32_t KX_CDECL AllocatePackedLevel(uint32_t, TextureLevel *level, int32_t width, int32_t height,
                                      int32_t byteSize) {
    // A negative byteSize turns into a huge size_t here, which Hand then refuses.
    return Hand(level, uint32_t(width), uint32_t(height), size_t(byteSize));
}
// Being volatile, the counter has to be really read and written on each call, so the callback
// cannot shrink to nothing.
volatile uint32_t g_progressCalls;
void KX_CDECL ReportProgress(uint32_t, float, int32_t, int32_t) {
    g_progressCalls = g_progressCalls + 1;
}
// The handle has to equal the default of Plugin::codec, since EncodeOnce passes that value back to
// the plug-in. Both DLLs get the same one.
uint32_t KX_CDECL RegisterCodec(uint32_t, const char *, const uint32_t *, uint32_t) { return 7; }

struct Plugin {
    // Taking the types from the declarations in the API header keeps signatures and calling
    // conventions in step with it. The operand of decltype is not evaluated, so the program needs
    // no import library for these functions.
    decltype(&KX_PluginInitialise) initialise;
    decltype(&KX_PluginLoad) load;
    decltype(&KX_PluginUnload) unload;
    decltype(&KX_PluginCodecDecompressTexture) decompress;
    decltype(&KX_PluginCodecCompressTexture) compress;
    uint32_t codec = 7;
};

template <typename Fn> bool Resolve(HMODULE dll, const char *name, Fn &fn) {
    // The detour through void * avoids the compiler's warning about casting between unlike
    // function types. Nothing checks the signature at run time: the name has to belong to the
    // member passed as fn.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
    if (!fn) std::fprintf(stderr, "dll_bench: %s not exported\n", name);
    return fn != nullptr;
}

const HostServices &Services() {
    // Static, so the address given to a plug-in stays valid until the process ends. Services not
    // assigned below stay null.
    static const HostServices services = [] {
        HostServices s{};
        s.RegisterCodec = &RegisterCodec;
        s.GetLevel = &GetLevel;
        s.AllocateTextureSet = &AllocateTextureSet;
        s.AllocateLevel = &AllocateLevel;
        s.AllocatePackedLevel = &AllocatePackedLevel;
        s.ReportProgress = &ReportProgress;
        return s;
    }();
    return services;
}

// Loads, resolves and starts the plug-in at path; null with a message if it cannot.
HMODULE Start(const char *path, Plugin &plugin) {
    HMODULE dll = LoadLibraryA(path);
    if (!dll) {
        std::fprintf(stderr, "dll_bench: cannot load %s\n", path);
        return nullptr;
    }
    // The chain stops at the first export that is missing, and Resolve has by then named it on
    // stderr.
    if (!Resolve(dll, "KX_PluginInitialise", plugin.initialise) ||
        !Resolve(dll, "KX_PluginLoad", plugin.load) ||
        !Resolve(dll, "KX_PluginUnload", plugin.unload) ||
        !Resolve(dll, "KX_PluginCodecDecompressTexture", plugin.decompress) ||
        !Resolve(dll, "KX_PluginCodecCompressTexture", plugin.compress))
        return nullptr;
    // load is called only once initialise has succeeded.
    if (plugin.initialise(&Services(), 1) != ResultOk || plugin.load() != ResultOk) {
        std::fprintf(stderr, "dll_bench: the plug-in %s did not start\n", path);
        return nullptr;
    }
    return dll;
}

// ---- Timing ----------------------------------------------------------------

double Now() {
    // The counter's frequency is fixed while the system runs, so it is asked for once and kept.
    static const double perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / perSecond;
}

// The fastest of at least `runs` runs, going on until a quarter second is
// spent: a small texture gets thousands of runs, so that its minimum is not
// that of a stretch in which the shared machine was busy.
double Fastest(const std::function<void()> &run, int runs) {
    double best = 1e30, spent = 0;
    // A run of 1 ms is repeated about 250 times, until the quarter second is spent; one of 100 ms
    // with runs = 7 stops after 7, at 0.7 s. The cap of 20000 ends the loop for very short runs:
    // at 1 µs each, they stop after about 0.02 s.
    for (int k = 0; k < 20000 && (k < runs || spent < 0.25); ++k) {
        double start = Now();
        run();
        double t = Now() - start;
        best = std::min(best, t);
        spent += t;
    }
    return best;
}

// ---- The two reference gray loops ------------------------------------------

void FixedPointSse2Gray(const uint8_t *bgra, uint8_t *gray, size_t count) {
    // The weights follow the byte order B, G, R, A, with 0 for alpha. They add up to 256, so white
    // gives 255 * 256 >> 8 = 255.
    const __m128i weights = _mm_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0);
    const __m128i zero = _mm_setzero_si128();
    size_t x = 0;
    // Eight pixels are 32 bytes, two unaligned loads. The bound x + 8 <= count keeps both the
    // loads and the 8-byte store inside the buffers.
    for (; x + 8 <= count; x += 8, bgra += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bgra));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bgra + 16));
        // Each pixel becomes two neighbouring 32-bit sums: 29 B + 150 G, then 77 R + 0 A. For B =
        // 10, G = 20, R = 30 these are 3290 and 2310.
        __m128i s[4] = {_mm_madd_epi16(_mm_unpacklo_epi8(a, zero), weights),
                        _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), weights),
                        _mm_madd_epi16(_mm_unpacklo_epi8(b, zero), weights),
                        _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), weights)};
        __m128i y[2];
        for (int h = 0; h < 2; ++h) {
            // The shuffles gather the even lanes (the B and G sums) and the odd lanes (the R sums)
            // of four pixels, so one addition completes them in pixel order: 3290 + 2310 = 5600,
            // and 5600 >> 8 = 21. The casts to __m128 only relabel the bits.
            __m128 p = _mm_castsi128_ps(s[2 * h]), q = _mm_castsi128_ps(s[2 * h + 1]);
            y[h] = _mm_srli_epi32(
                _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0))),
                              _mm_castps_si128(_mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)))),
                8);
        }
        // No sum exceeds 255 after the shift, so the saturating packs change nothing. The words
        // are packed against themselves, and only the low eight bytes are stored.
        __m128i words = _mm_packs_epi32(y[0], y[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(gray + x), _mm_packus_epi16(words, words));
    }
    // Takes the last count % 8 pixels with the same formula; bgra has already moved past the
    // pixels done above.
    for (; x < count; ++x, bgra += 4)
        gray[x] = uint8_t((77 * bgra[2] + 150 * bgra[1] + 29 * bgra[0]) >> 8);
}

void ScalarDoubleGray(const uint8_t *bgra, uint8_t *gray, size_t count, const CompressParams &p) {
    const double r = p.fWeightingRed, g = p.fWeightingGreen, b = p.fWeightingBlue;
    // The sum is rounded to float before it divides. Dividing by the double sum could move a
    // result across an integer, which the truncation below would turn into a different gray.
    const double sum = double(float((r + g) + b));
    for (size_t x = 0; x < count; ++x, bgra += 4) {
        double l = ((bgra[2] * r + bgra[1] * g) + bgra[0] * b) / sum;
        // The value is clamped first, because converting an out-of-range double to uint8_t is
        // undefined. The cast then truncates: 254.9 becomes 254.
        gray[x] = uint8_t(std::min(std::max(l, 0.0), 255.0));
    }
}

// ---- The cases -------------------------------------------------------------

struct Size {
    uint32_t width, height;
    std::string Name() const {
        return width == height ? std::to_string(width) + "²"
                               : std::to_string(width) + "×" + std::to_string(height);
    }
    size_t Pixels() const { return size_t(width) * height; }
};
// The order matters elsewhere: WriteSvg and the targets use indices 1 and 2, the per-path kernels
// use index 2, and main sizes the buffers from the last entry, which therefore has to be the
// largest.
const Size kSizes[] = {{256, 256}, {1024, 1024}, {4096, 4096}, {8192, 4096}};
constexpr size_t kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

// The lookup is dereferenced unchecked, so G8 has to be in the catalogue.
const FormatInfo &G8() { return *FindFormat(KX_FOURCC('G', '8', ' ', ' ')); }

// Two weight sets whose sum is not 1: four-digit weights, and one-digit ones
// for which L is an integer (up to rounding) for one pixel in 11.
constexpr CompressParams kOtherWeights = {CompressParamsSize, 0, 0.3189f, 1.0728f,
                                          0.1083f};                                // sum 1.5
// With these weights L = (3 R + 6 G + 2 B) / 11, an integer whenever the numerator divides by 11,
// as for R = G = B = 1. There the smallest rounding error decides whether truncation gives L or L
// - 1.
constexpr CompressParams kTiedWeights = {CompressParamsSize, 0, 0.3f, 0.6f, 0.2f}; // sum 1.1

struct Row {
    std::string name;
    // The kind decides how a row is reported: the plot leaves out Memcpy, and the limits relative
    // to memcpy are applied only to Decode and Encode.
    enum Kind { Memcpy, Reference, Decode, Encode } kind;
    // Indexed like kSizes; each entry is the fastest time for that size.
    double seconds[kSizeCount] = {};
};

void Randomise(std::vector<uint8_t> &v) {
    // The state has to start non-zero, since shifts and xors would keep a zero state at zero for
    // good. Each call starts from the same seed, so bgra and packed begin with the same bytes.
    uint32_t s = 0x12345678u;
    for (auto &b : v) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b = uint8_t(s);
    }
}

// A one-level 2D source texture over one of the pre-filled buffers.
BenchTexture Source(ChannelFormat channelFormat, uint32_t fourCC, Size size,
                    std::vector<uint8_t> &data) {
    // The record only points into data, so the vector has to outlive it and keep its size. A small
    // texture simply uses the first bytes of the large buffer.
    BenchTexture source;
    source.set.channelFormat = channelFormat;
    source.set.dataType = WithAlpha;
    source.set.fourCC = fourCC;
    source.set.levelCount = 1;
    source.set.width = source.level.width = size.width;
    source.set.height = source.level.height = size.height;
    source.set.depth = 1;
    source.level.data = data.data();
    return source;
}
BenchTexture PackedSource(const FormatInfo &f, Size size) {
    return Source(ChannelPacked, f.fourCC, size, g_buffers.packed);
}
BenchTexture PixelSource(Size size) { return Source(Channel8, 0, size, g_buffers.bgra); }

// Set by any failed call and never cleared. The reports are still written; the failure shows in
// the exit code.
bool g_failed = false;

void DecodeOnce(const Plugin &plugin, const BenchTexture &source) {
    // A fresh record per call, so nothing carries over from the last one. Clearing it is part of
    // the measured time, but it is small and needs no heap.
    BenchTexture destination;
    if (plugin.decompress(0, &source.set, &destination.set) != ResultOk) g_failed = true;
}
void EncodeOnce(const Plugin &plugin, const BenchTexture &source, const FormatInfo &f,
                const CompressParams &weights) {
    BenchTexture destination;
    // A copy, because the format code is filled in per call while the weight sets are shared
    // constants. It has to live until compress returns, since options points at it.
    CompressParams params = weights;
    params.dwFourCC = f.fourCC;
    CompressOptions options{&params, nullptr};
    if (plugin.compress(plugin.codec, &source.set, &destination.set, &options) != ResultOk)
        g_failed = true;
}

std::string Fixed(double v, int digits) {
    char text[32];
    // Text beyond 31 characters would be cut off, not written past the array.
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// ---- Output ----------------------------------------------------------------

void WriteSvg(const char *path, const std::vector<Row> &rows) {
    // Time relative to memcpy at 1024² and 4096², one pair of bars per row.
    const size_t sizes[] = {1, 2};
    // colours[k] belongs to sizes[k], in the legend as well as in the bars.
    const char *colours[] = {"#7aa6d6", "#1f4e8c"};
    const double scale = 60; // pixels per unit of ratio
    const double maxRatio = 8.0;
    // Two bars of 7 and a gap of 6 make each row 20 pixels high.
    const int left = 200, top = 40, bar = 7, rowHeight = 2 * bar + 6;
    const int width = left + int(scale * maxRatio) + 40;
    // Pointers into rows, valid because the vector is const here and does not grow.
    std::vector<const Row *> shown;
    for (const Row &r : rows)
        if (r.kind != Row::Memcpy) shown.push_back(&r);
    const int height = top + rowHeight * int(shown.size()) + 50;
    FILE *svg = std::fopen(path, "w");
    if (!svg) return;
    std::fprintf(svg,
                 "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' "
                 "font-family='DejaVu Sans' font-size='11'>\n<rect width='100%%' height='100%%' "
                 "fill='white'/>\n",
                 width, height);
    std::fprintf(svg,
                 "<text x='%d' y='16' font-size='13'>Grayscale.dll under Wine: time per texture / "
                 "memcpy of its Bgra8 bytes (shorter is faster)</text>\n",
                 8);
    for (int k = 0; k < 2; ++k)
        std::fprintf(
            svg,
            "<rect x='%d' y='24' width='10' height='8' fill='%s'/><text x='%d' y='32'>%s</text>\n",
            left + 200 * k, colours[k], left + 200 * k + 14, kSizes[sizes[k]].Name().c_str());
    // memcpy, and the targets at 4096² and 1024².
    const struct {
        // dy lowers a label. The marks at 1.0 and 1.3 are only 0.3 * 60 = 18 pixels apart, so the
        // second label sits 12 pixels lower to stay clear of the first.
        double ratio;
        const char *label;
        int dy;
    } marks[] = {
        {1.0, "1× memcpy", 0}, {1.3, "1.3× (4096² target)", 12}, {3.0, "3× (1024² target)", 0}};
    for (const auto &m : marks) {
        double x = left + scale * m.ratio;
        std::fprintf(
            svg, "<line x1='%.1f' y1='%d' x2='%.1f' y2='%d' stroke='%s' stroke-dasharray='3,3'/>\n",
            x, top - 4, x, height - 34, m.ratio == 1.0 ? "#888" : "#c33");
        std::fprintf(svg, "<text x='%.1f' y='%d' text-anchor='middle'>%s</text>\n", x,
                     height - 22 + m.dy, m.label);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const Row &r = *shown[i];
        const int y = top + rowHeight * int(i);
        std::fprintf(svg, "<text x='%d' y='%d' text-anchor='end'>%s</text>\n", left - 6,
                     y + bar + 4, r.name.c_str());
        for (int k = 0; k < 2; ++k) {
            const size_t s = sizes[k];
            double ratio = r.seconds[s] / rows[0].seconds[s];
            // Bars end at maxRatio: a ratio of 10 is drawn 8 * 60 = 480 pixels wide, with "10.0×"
            // printed beside it.
            double w = scale * std::min(ratio, maxRatio);
            std::fprintf(svg, "<rect x='%d' y='%d' width='%.1f' height='%d' fill='%s'/>\n", left,
                         y + k * bar, w, bar, colours[k]);
            if (ratio > maxRatio)
                std::fprintf(svg, "<text x='%.1f' y='%d'>%s×</text>\n", left + w + 3,
                             y + k * bar + bar, Fixed(ratio, 1).c_str());
        }
    }
    std::fprintf(svg, "</svg>\n");
    std::fclose(svg);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: dll_bench <Grayscale.dll> <table.md> <plot.svg> "
                             "[<other Grayscale.dll>]\n");
        return 2;
    }
    Plugin plugin{}, other{};
    HMODULE dll = Start(argv[1], plugin);
    // From here on a null otherDll means that no second DLL was asked for; one that was asked for
    // but did not start ends the program below.
    HMODULE otherDll = argc == 5 ? Start(argv[4], other) : nullptr;
    if (!dll || (argc == 5 && !otherDll)) return 1;

    const Size largest = kSizes[kSizeCount - 1];
    // For 33,554,432 pixels this takes 128 MiB here, 64 MiB for packed and 256 MiB for
    // destination, all within the address space of one 32-bit process. Two bytes per packed pixel
    // means that no catalogue format may exceed 16 bits per pixel.
    g_buffers.bgra.resize(largest.Pixels() * 4);
    g_buffers.packed.resize(largest.Pixels() * 2);
    g_buffers.destination.resize(largest.Pixels() * 8);
    Randomise(g_buffers.bgra);
    Randomise(g_buffers.packed);
    std::fill(g_buffers.destination.begin(), g_buffers.destination.end(),
              uint8_t(1)); // no page faults timed

    // The order is a contract: the timing loop below fills the rows by position, rows[0] is the
    // divisor of every memcpy ratio, and rows[1] is the loop that the G8 encoders are judged
    // against. A new row needs its measurement at the same place in that loop.
    std::vector<Row> rows;
    rows.push_back({"memcpy of the Bgra8 bytes", Row::Memcpy});
    rows.push_back({"fixed-point SSE2 gray (inexact)", Row::Reference});
    rows.push_back({"scalar double gray (exact)", Row::Reference});
    for (const FormatInfo &f : kCatalogue)
        rows.push_back({std::string("decode ") + f.name, Row::Decode});
    for (const FormatInfo &f : kCatalogue)
        if (f.encodable) rows.push_back({std::string("encode ") + f.name, Row::Encode});
    rows.push_back({"encode G8, weights sum 1.5", Row::Encode});
    rows.push_back({"encode G8, weights sum 1.1", Row::Encode});

    for (size_t s = 0; s < kSizeCount; ++s) {
        const Size size = kSizes[s];
        // 1 << 24 is exactly 4096 * 4096, and the comparison is strict, so 4096² still gets at
        // least 7 runs and only 8192×4096 drops to 3.
        const int runs = size.Pixels() > (size_t(1) << 24) ? 3 : 7;
        const size_t pixels = size.Pixels();
        const BenchTexture bgra = PixelSource(size);
        // Steps through rows in the order they were pushed. The catalogue loops here have to skip
        // the same formats as those above, or times land under the wrong names.
        size_t r = 0;
        rows[r++].seconds[s] = Fastest(
            [&] { std::memcpy(g_buffers.destination.data(), g_buffers.bgra.data(), pixels * 4); },
            runs);
        rows[r++].seconds[s] = Fastest(
            [&] {
                FixedPointSse2Gray(g_buffers.bgra.data(), g_buffers.destination.data(), pixels);
            },
            runs);
        rows[r++].seconds[s] = Fastest(
            [&] {
                ScalarDoubleGray(g_buffers.bgra.data(), g_buffers.destination.data(), pixels,
                                 DefaultCompressParams);
            },
            runs);
        for (const FormatInfo &f : kCatalogue) {
            const BenchTexture packed = PackedSource(f, size);
            rows[r++].seconds[s] = Fastest([&] { DecodeOnce(plugin, packed); }, runs);
        }
        for (const FormatInfo &f : kCatalogue)
            if (f.encodable)
                rows[r++].seconds[s] =
                    Fastest([&] { EncodeOnce(plugin, bgra, f, DefaultCompressParams); }, runs);
        // The two extra weight sets come last, in the order of their rows.
        rows[r++].seconds[s] =
            Fastest([&] { EncodeOnce(plugin, bgra, G8(), kOtherWeights); }, runs);
        rows[r++].seconds[s] = Fastest([&] { EncodeOnce(plugin, bgra, G8(), kTiedWeights); }, runs);
        std::fprintf(stderr, "dll_bench: %s done\n", size.Name().c_str());
    }

    // Per-call cost of small textures (sprites, glyphs), G8 both ways; [1]
    // is the other DLL's, timed in turn with this one's.
    struct PerCall {
        const char *name;
        Size size;
        double encodeTarget; // seconds
        double decode[2], encode[2];
    };
    PerCall perCall[] = {{"1×1", {1, 1}, 0.10e-6, {}, {}}, {"16×16", {16, 16}, 0.30e-6, {}, {}}};
    const int dllCount = otherDll ? 2 : 1;
    for (PerCall &c : perCall) {
        constexpr int kCalls = 20000;
        const BenchTexture packed = PackedSource(G8(), c.size), pixels = PixelSource(c.size);
        // One call is too short to time alone, so 20000 are timed together and the result is
        // divided. At 0.1 µs per call a batch takes 2 ms, and Fastest repeats it about 125 times.
        // The indirect call through std::function is included, equally for both DLLs.
        auto timed = [&](const std::function<void()> &call) {
            return Fastest(
                       [&] {
                           for (int k = 0; k < kCalls; ++k) call();
                       },
                       3) /
                   kCalls;
        };
        for (int d = 0; d < dllCount; ++d) c.decode[d] = c.encode[d] = 1e30;
        // With two DLLs, four rounds alternate between them and each keeps its minimum, so a slow
        // spell of the machine does not count against just one.
        for (int turn = 0; turn < (otherDll ? 4 : 1); ++turn)
            for (int d = 0; d < dllCount; ++d) {
                const Plugin &p = d == 0 ? plugin : other;
                c.decode[d] = std::min(c.decode[d], timed([&] { DecodeOnce(p, packed); }));
                c.encode[d] = std::min(
                    c.encode[d],
                    timed([&] { EncodeOnce(p, pixels, G8(), DefaultCompressParams); }));
            }
    }

    // The row kernels of each path in this 32-bit process, outside the DLL.
    std::vector<std::string> pathLines;
    {
        const Size size = kSizes[2];
        const Luminance luminance(DefaultCompressParams);
        for (const FormatInfo &f : kCatalogue)
            for (int direction = 0; direction < 2; ++direction) {
                // Direction 0 decodes and 1 encodes; formats without an encoder get only a decode
                // line.
                if (direction == 1 && !f.encodable) continue;
                std::string line = std::string(direction ? "encode " : "decode ") + f.name;
                for (SimdPath path :
                     {SimdPath::Sse2, SimdPath::Avx2, SimdPath::AvxVnni, SimdPath::Avx512}) {
                    // The cell is filled in even when the processor lacks the path, because the
                    // table has four fixed columns in this order.
                    if (!PathAvailable(path)) {
                        line += " | n/a";
                        continue;
                    }
                    const size_t stride = size_t(PackedStride(size.width, f.BitsPerPixel()));
                    const size_t pixelBytes = size_t(f.DecodedBytesPerPixel());
                    double t;
                    if (direction == 0) {
                        // The path is passed explicitly, so every available kernel is measured,
                        // not only the one that would be chosen by default.
                        const UnpackRowFn unpack = UnpackerFor(f, path);
                        t = Fastest(
                            [&] {
                                for (uint32_t y = 0; y < size.height; ++y)
                                    unpack(g_buffers.packed.data() + y * stride,
                                           g_buffers.destination.data() +
                                               size_t(y) * size.width * pixelBytes,
                                           size.width);
                            },
                            5);
                    } else {
                        const PackRowFn pack = PackerFor(f, path);
                        t = Fastest(
                            [&] {
                                for (uint32_t y = 0; y < size.height; ++y)
                                    pack(g_buffers.bgra.data() + size_t(y) * size.width * 4,
                                         g_buffers.destination.data() + y * stride, size.width,
                                         luminance);
                            },
                            5);
                    }
                    // Megapixels per second: 16,777,216 pixels in 5 ms print as 3355.
                    line += " | " + Fixed(double(size.Pixels()) / t / 1e6, 0);
                }
                pathLines.push_back(line);
            }
    }

    // ---- Report ----
    std::string md;
    auto add = [&](const std::string &text) { md += text; };
    add("| case |");
    for (const Size &z : kSizes) add(" " + z.Name() + " Mpx/s | × memcpy |");
    add("\n|---|");
    for (size_t s = 0; s < kSizeCount; ++s) add("---:|---:|");
    add("\n");
    for (const Row &r : rows) {
        add("| " + r.name + " |");
        // The two columns run in opposite directions: a higher Mpx/s is better, a lower multiple
        // of memcpy is better.
        for (size_t s = 0; s < kSizeCount; ++s)
            add(" " + Fixed(double(kSizes[s].Pixels()) / r.seconds[s] / 1e6, 0) + " | " +
                Fixed(r.seconds[s] / rows[0].seconds[s], 2) + " |");
        add("\n");
    }
    add("\nPer call, G8 (\"× decode\": an encode's time relative to a decode of the same size in "
        "the same run");
    if (otherDll)
        add(std::string("; \"× other\": this DLL's time relative to that of ") + argv[4] +
            ", the two timed in turn");
    add("):\n\n| texture | decode µs | encode µs | × decode |");
    add(otherDll ? " other decode µs | other encode µs | decode × other | encode × other |\n"
                   "|---|---:|---:|---:|---:|---:|---:|---:|\n"
                 : "\n|---|---:|---:|---:|\n");
    for (const PerCall &c : perCall) {
        add(std::string("| ") + c.name + " | " + Fixed(c.decode[0] * 1e6, 3) + " | " +
            Fixed(c.encode[0] * 1e6, 3) + " | " + Fixed(c.encode[0] / c.decode[0], 2) + " |");
        // These four cells match the longer header chosen above. In the last two, a value below 1
        // means that the DLL under test is faster than the other one.
        if (otherDll)
            add(" " + Fixed(c.decode[1] * 1e6, 3) + " | " + Fixed(c.encode[1] * 1e6, 3) + " | " +
                Fixed(c.decode[0] / c.decode[1], 2) + " | " + Fixed(c.encode[0] / c.encode[1], 2) +
                " |");
        add("\n");
    }
    add("\nThe DLL's kernels per path, " + kSizes[2].Name() +
        ", row loops in the same 32-bit process (Mpx/s); the DLL uses " +
        std::string(PathName(BestPath())) +
        " here:\n\n| kernel | SSE2 | AVX2 | AVX-VNNI | AVX-512 |\n|---|---:|---:|---:|---:|\n");
    for (const std::string &l : pathLines) add("| " + l + " |\n");

    // Targets.
    std::string targets = "\nTargets:\n";
    // A missed target only changes the text; it does not affect the exit code.
    auto verdict = [&](bool met, const std::string &what) {
        targets += std::string(met ? "- met: " : "- NOT met: ") + what + "\n";
    };
    // 4096² is held to 1.3 times memcpy and 1024² to 3.0; the other two sizes have no such limit.
    // Rows over it are collected in one string, and an empty string means the target is met.
    for (size_t s : {size_t(2), size_t(1)}) {
        const double limit = s == 2 ? 1.3 : 3.0;
        std::string over;
        for (const Row &r : rows)
            if ((r.kind == Row::Decode || r.kind == Row::Encode) &&
                r.seconds[s] / rows[0].seconds[s] > limit)
                over += " " + r.name + " (" + Fixed(r.seconds[s] / rows[0].seconds[s], 2) + ");";
        verdict(over.empty(), "every format and direction within " + Fixed(limit, 1) +
                                  "× memcpy at " + kSizes[s].Name() +
                                  (over.empty() ? "" : "; over:" + over));
    }
    // These strings have to match the row names built above exactly, including the name the
    // catalogue gives G8, because the row found is used without a null test.
    for (const char *which :
         {"encode G8", "encode G8, weights sum 1.5", "encode G8, weights sum 1.1"}) {
        const Row *g8row = nullptr;
        for (const Row &r : rows)
            if (r.name == which) g8row = &r;
        std::string slower;
        // Both are times for the same pixels, so a larger value is slower. One slower size is
        // enough to miss the target, and each such size is listed.
        for (size_t s = 0; s < kSizeCount; ++s)
            if (g8row->seconds[s] > rows[1].seconds[s]) slower += " " + kSizes[s].Name();
        verdict(slower.empty(), std::string(which) +
                                    " at least as fast as the fixed-point SSE2 loop at every size" +
                                    (slower.empty() ? "" : "; slower at:" + slower));
    }
    for (const PerCall &c : perCall)
        verdict(c.encode[0] <= c.encodeTarget,
                std::string(c.name) + " encode G8 at most " + Fixed(c.encodeTarget * 1e6, 2) +
                    " µs per call (" + Fixed(c.encode[0] * 1e6, 3) + " µs, " +
                    Fixed(c.encode[0] / c.decode[0], 2) + "× decode)");
    md += targets;

    std::fputs(md.c_str(), stdout);
    if (FILE *out = std::fopen(argv[2], "w")) {
        std::fputs("# Benchmark of Grayscale.dll\n\nProduced by `./build.sh bench`: "
                   "`dll_bench.exe` (bench/dll_bench.cpp), a 32-bit "
                   "host under Wine, one-level textures of random bytes, buffers allocated and "
                   "touched beforehand, the fastest of "
                   "several runs. \"× memcpy\" is the time relative to a memcpy of the texture's "
                   "Bgra8 bytes in the same run.\n\n",
                   out);
        std::fputs(md.c_str(), out);
        std::fclose(out);
    }
    WriteSvg(argv[3], rows);
    // unload has to run before FreeLibrary, since its code lives in the module being released. The
    // second pair is skipped when no other DLL was given.
    for (auto [p, module] : {std::pair{&plugin, dll}, std::pair{&other, otherDll}})
        if (module) {
            p->unload();
            FreeLibrary(module);
        }
    return g_failed ? 1 : 0;
}
