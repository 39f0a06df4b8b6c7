/*
 * Sends a picture through each format the plug-in registered and back, then shows what was lost.
 * RunDemo gets the source, a user's image or the test chart, and ConvertEveryFormat makes a Result
 * per conversion, writing its files on the way. PrintTable then measures the results against those
 * of G8 and A8 and collects the tiles for the contact sheet. A conversion that fails leaves its
 * message in its Result, so the others still run. The tiles point into the source and the results,
 * which must therefore outlive the table.
 */
#include "commands/demo.h"

#include "commands/batch.h"
#include "commands/exit_codes.h"
#include "commands/loading.h"
#include "commands/paths.h"
#include "formats/dds.h"
#include "pictures/contact_sheet.h"
#include "pictures/mips.h"
#include "pictures/psnr.h"
#include "pictures/test_chart.h"
#include "services/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace grayconv {

namespace {

// Byte positions within a BGRA pixel. Gray is measured on the green byte alone.
constexpr int kGreen = 1, kAlpha = 3;

struct Result {
    uint32_t fourCC;
    bool dithered; // encode --dither (Floyd-Steinberg)
    std::string error; // empty when both directions worked
    // Usable only while error is empty; after a failure either may still be in its initial state.
    Converted packed, decoded;

    // Both the label in the table and the key by which PrintTable finds its references: a dithered
    // G4 is G4 fs, so it is never mistaken for the plain one.
    std::string Name() const { return FourCCText(fourCC) + (dithered ? " fs" : ""); }
};

// A result carries a gray of its own unless all four of its channels agree everywhere
// (what a decoded alpha-only texture looks like).
bool CarriesGray(const Image &decoded) {
    // Without alpha there is nothing but gray to carry. This also keeps the four-byte steps below
    // away from opaque images, whatever their sample size.
    if (decoded.dataType == Opaque) return true;
    const std::vector<uint8_t> &b = decoded.levels[0][0].bytes;
    // Compares the first and the last byte of each pixel. 80 80 80 80 counts as agreeing, and a
    // single pixel such as 80 80 80 FF is enough to answer true.
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        if (b[i] != b[i + 3]) return true;
    return false;
}

std::string PsnrText(const std::optional<double> &psnr, const char *unit = " dB") {
    // No value stands for identical channels: their error is zero, for which PSNR has no finite
    // number.
    if (!psnr) return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%s", *psnr, unit);
    return text;
}

void Write(const Context &context, const std::string &path, const std::vector<uint8_t> &bytes) {
    StopIfInterrupted();
    // The true lets the write replace a file left by an earlier run.
    WriteFileAtomically(path, bytes, true);
    Say(context, "writing " + path);
}

// The user's image, or the test chart, with its mip chain; nullopt (reported) when the image will not do.
std::optional<Image> LoadSource(const Context &context, const Arguments &args, Codec &codec) {
    Image source;
    if (args.positional.empty()) {
        source = MakeTestChart();
    } else {
        const std::string &name = args.positional[0];
        Say(context, "reading " + name);
        try {
            source = LoadImageFile(ReadInput(name), name, codec);
            NarrowToBgra8(source);
        } catch (const Failure &e) {
            ReportFailure(name, e.what());
            return std::nullopt;
        }
        if (source.channelFormat != Channel8 || source.textureType != kTexture2D) {
            ReportFailure(name, "the demo takes a 2D image");
            return std::nullopt;
        }
    }
    // An image that brings its own levels keeps them. The 0 asks for the full chain.
    if (source.LevelCount() == 1) BuildMipChain(source, 0);
    return source;
}

void PrintWeights(Codec &codec, const std::string &sourceName, const Image &source) {
    if (const CompressParams *current = codec.CurrentParams())
        std::printf("%s: %s; weights red %.4f, green %.4f, blue %.4f (the plug-in's current settings)\n",
                    sourceName.c_str(), source.ShapeText().c_str(), double(current->fWeightingRed),
                    double(current->fWeightingGreen), double(current->fWeightingBlue));
    else
        std::printf("%s: %s; the plug-in's default weights (it hands out no parameter record)\n", sourceName.c_str(),
                    source.ShapeText().c_str());
    std::fflush(stdout);
}

// Encodes the source into one format, decodes it back and writes both; a failure is kept in the result.
Result Convert(const Context &context, Codec &codec, const Image &source, uint32_t fourCC, bool dithered,
               const std::string &folder) {
    Result r{fourCC, dithered, {}, {}, {}};
    // The suffix keeps the two versions of a format apart on disk: G4.dds and G4.png beside
    // G4-fs.dds and G4-fs.png.
    const std::string name = FourCCText(fourCC), file = dithered ? name + "-fs" : name;
    try {
        // A fresh copy for each conversion, so the option text of one format leaves nothing behind
        // for the next.
        ParamsCopy params(codec);
        {
            // The inner block ends the bar before Write prints its own lines.
            TerminalProgressBar bar(context);
            r.packed = dithered ? codec.EncodeDithered(source, params.Record(), FourCCOptionText(name),
                                                       DitherMethod::FloydSteinberg, false, bar.Callback())
                                : codec.Encode(source, params.Record(), FourCCOptionText(name), bar.Callback());
        }
        r.decoded = codec.Decode(r.packed.image);
        Write(context, JoinPath(folder, file + ".dds"), WriteDds(r.packed.image));
        // The checked at() turns a missing level into an exception, kept below as the error.
        // PrintTable and Compare rely on this when they index level 0 of a result without an
        // error.
        const Surface &level0 = r.decoded.image.levels.at(0).at(0);
        Write(context, JoinPath(folder, file + ".png"),
              WritePicture(level0, r.decoded.image.channelFormat, OutputKind::Png).bytes);
    } catch (const std::exception &e) {
        r.error = e.what();
    }
    return r;
}

std::vector<Result> ConvertEveryFormat(const Context &context, Codec &codec, const Image &source,
                                       const FormatList &formats, const std::string &folder) {
    std::vector<Result> results;
    for (uint32_t fourCC : formats.registered) {
        // The gray-only formats of few bits, which band the most, also dithered.
        const DitherFields fields = FieldsToDither(fourCC, true);
        for (const bool dithered : {false, true}) {
            // The dithered pass needs gray bits to dither and no alpha bits. So G4 is converted
            // twice, but AG4, which has both, and A4, which has only alpha, once.
            if (dithered && (!fields.grayBits || fields.alphaBits)) continue;
            results.push_back(Convert(context, codec, source, fourCC, dithered, folder));
        }
    }
    return results;
}

// The bits per pixel column: the plug-in's answer, else (marked *) measured from the packed level 0.
std::string BitsText(Codec &codec, const Result &r) {
    if (auto bpp = codec.BitsPerPixel(r.fourCC)) return std::to_string(int(*bpp));
    const Image &packed = r.packed.image;
    // A level of 64 x 64 pixels packed into 2048 bytes gives 8 * 2048 / 4096, shown as 4*.
    // PrintTable recognises a measured value by that star.
    return std::to_string(int(std::lround(8.0 * double(packed.levels[0][0].bytes.size()) /
                                          (double(packed.width) * packed.height)))) + "*";
}

// The PSNR columns of a result, and its caption on the contact sheet.
struct Quality {
    // A dash remains in each column that does not apply to the result or has no reference to
    // compare with.
    std::string gray = "-", blurred = "-", alpha = "-", caption;
};

Quality Compare(const Result &r, const Result *grayRef, const Result *alphaRef) {
    const Image &decoded = r.decoded.image;
    const Surface &level0 = decoded.levels[0][0];
    Quality q;
    if (grayRef && CarriesGray(decoded)) {
        const Surface &reference = grayRef->decoded.image.levels[0][0];
        // The same two pictures are compared twice, as they are and after a blur. Dithering trades
        // an error in single pixels for a closer local average, which only the second figure can
        // credit.
        const auto plain = ChannelPsnr(level0, reference, kGreen), seen = BlurredChannelPsnr(level0, reference, kGreen);
        q.gray = PsnrText(plain);
        q.blurred = PsnrText(seen);
        // The caption drops the unit: 38.5 and 45.25 become GRAY 38.50 BLUR 45.25.
        q.caption = plain ? "GRAY " + PsnrText(plain, "") + " BLUR " + PsnrText(seen, "") : "GRAY EXACT";
    }
    if (alphaRef && decoded.dataType == WithAlpha)
        q.alpha = PsnrText(ChannelPsnr(level0, alphaRef->decoded.image.levels[0][0], kAlpha));
    // Empty only when the gray part was passed over, as for an alpha-only format. The caption then
    // shows the alpha figure, or a dash without an A8 reference.
    if (q.caption.empty()) q.caption = "ALPHA " + q.alpha;
    return q;
}

struct Table {
    std::vector<SheetTile> tiles;
    std::vector<std::string> skipped;
    bool measured = false; // a bits per pixel column measured
    bool failed = false;   // a format the plug-in encodes into failed
};

// Prints a row per result; the tiles show the source and every result.
Table PrintTable(Codec &codec, const Image &source, const std::vector<Result> &results, const FormatList &formats) {
    // Only an error-free result of 8-bit channels can be a reference. If there is none, the null
    // pointer makes Compare leave the columns that need it at their dash.
    auto find = [&](const char *name) -> const Result * {
        for (const Result &r : results)
            if (r.error.empty() && r.Name() == name && r.decoded.image.channelFormat == Channel8) return &r;
        return nullptr;
    };
    const Result *grayRef = find("G8"), *alphaRef = find("A8");

    std::printf("\n%-8s %-10s %-9s %-11s %-11s %-12s %-12s %s\n", "format", "bits/px", "bytes", "encode ms",
                "decode ms", "gray PSNR", "blurred", "alpha PSNR");
    Table table;
    // Keeps the text up to the first comma; without one, find gives npos and substr keeps it
    // whole.
    table.tiles = {{"SOURCE", source.ShapeText().substr(0, source.ShapeText().find(',')), &source.levels[0][0]}};
    for (const Result &r : results) {
        const std::string name = r.Name();
        if (!r.error.empty()) {
            table.skipped.push_back(name + ": " + r.error);
            // A format the plug-in does not encode into is expected here; any other failure is the run's.
            table.failed |= std::find(formats.encodable.begin(), formats.encodable.end(), r.fourCC) != formats.encodable.end();
            continue;
        }
        const std::string bits = BitsText(codec, r);
        const bool measured = bits.back() == '*';
        table.measured |= measured;
        const Quality q = Compare(r, grayRef, alphaRef);
        std::printf("%-8s %-10s %-9llu %-11.3f %-11.3f %-12s %-12s %s\n", name.c_str(), bits.c_str(),
                    (unsigned long long)r.packed.image.PixelBytes(), r.packed.seconds * 1000.0, r.decoded.seconds * 1000.0,
                    q.gray.c_str(), q.blurred.c_str(), q.alpha.c_str());
        // The star belongs to the printed table and its footnote, so the tile title drops it: 4*
        // becomes 4 BPP.
        const std::string title = name + "  " + (measured ? bits.substr(0, bits.size() - 1) : bits) + " BPP";
        table.tiles.push_back({title, q.caption, &r.decoded.image.levels[0][0]});
    }
    return table;
}

void PrintNotes(const Table &table, int levelCount) {
    if (table.measured) std::printf("* the plug-in's BitsPerPixel query gives none; measured from the packed level 0\n");
    for (const std::string &s : table.skipped) std::printf("not in the table: %s\n", s.c_str());
    std::printf("bytes: the packed data of all %d levels. PSNR: level 0, gray against the plug-in's G8 result,\n"
                "alpha against its A8 result; blurred: both grays after a Gaussian blur of 1 pixel (sigma),\n"
                "as the eye sees fine dots. fs: encode --dither (Floyd-Steinberg).\n\n",
                levelCount);
    std::fflush(stdout);
}

} // namespace

int RunDemo(Context &context, const Arguments &args) {
    if (args.positional.size() > 1) throw UsageError("demo takes at most one image");
    const std::string folder = args.Value(Opt::OutDir).value_or("demo-output");
    Codec &codec = context.Plugin();
    const std::optional<Image> source = LoadSource(context, args, codec);
    if (!source) return kExitFileFailed;
    PrintWeights(codec, args.positional.empty() ? "the built-in test chart" : args.positional[0], *source);
    // Comes after the source has loaded, so an image that cannot be used leaves no new folder
    // behind.
    MakeFolders(folder);
    Write(context, JoinPath(folder, "source.png"), WritePicture(source->levels[0][0], Channel8, OutputKind::Png).bytes);

    // The encodable list does not narrow what is converted, since each registered format is tried.
    // PrintTable uses it to tell an expected failure from one that makes the run fail.
    const FormatList formats = ListFormats(codec);
    const std::vector<Result> results = ConvertEveryFormat(context, codec, *source, formats, folder);
    const Table table = PrintTable(codec, *source, results, formats);
    PrintNotes(table, source->LevelCount());
    Write(context, JoinPath(folder, "contact-sheet.png"),
          WritePicture(MakeContactSheet(table.tiles, 4), Channel8, OutputKind::Png).bytes);
    // Decided last, so the table, the notes and the contact sheet are produced even when a format
    // failed.
    return table.failed ? kExitFileFailed : kExitOk;
}

} // namespace grayconv
