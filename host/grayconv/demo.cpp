/*
 * Runs one picture through every format the plug-in registered and reports size, time and quality.
 * Each format is encoded and decoded in turn, and both results are written to the output folder.
 * The finished results are then measured against the decoded G8 and A8 ones, which is why the
 * table waits until all formats are done. The table's rows and the tiles of the contact sheet come
 * from the same pass, and the tiles point into the results, so that list must not change once they
 * are being collected.
 */
#include "demo.h"

#include "commands.h"

#include "contact_sheet.h"
#include "dds.h"
#include "mips.h"
#include "platform.h"
#include "psnr.h"
#include "test_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace grayconv {

namespace {

// Byte positions in a B, G, R, A pixel; green is the channel measured as the gray.
constexpr int kGreen = 1, kAlpha = 3;

struct Result {
    uint32_t fourCC;
    bool dithered; // encode --dither (Floyd-Steinberg)
    std::string error; // empty when both directions worked
    Converted packed, decoded;

    // Also the key by which the references are found: the suffix keeps a dithered result from
    // being taken for the plain one.
    std::string Name() const { return FourCCText(fourCC) + (dithered ? " fs" : ""); }
};

// A result carries a gray of its own unless all four of its channels agree everywhere
// (what a decoded alpha-only texture looks like).
bool CarriesGray(const Image &decoded) {
    // An opaque result has no alpha to tell, so its color channels are its content.
    if (decoded.dataType == Opaque) return true;
    const std::vector<uint8_t> &b = decoded.levels[0][0].bytes;
    // Blue against alpha is enough where blue, green and red are equal, as in a gray pixel. One
    // differing pixel settles it.
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        if (b[i] != b[i + 3]) return true;
    return false;
}

std::string PsnrText(const std::optional<double> &psnr, const char *unit = " dB") {
    // No value means no difference between the channels, for which PSNR has no finite number.
    if (!psnr) return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%s", *psnr, unit);
    return text;
}

void Write(const Context &context, const std::string &path, const std::vector<uint8_t> &bytes) {
    WriteFileAtomically(path, bytes, true);
    Say(context, "writing " + path);
}

} // namespace

int RunDemo(Context &context, const Arguments &args) {
    if (args.positional.size() > 1) throw UsageError("demo takes at most one image");
    const std::string folder = args.Value("out-dir").value_or("demo-output");
    Codec &codec = context.Plugin();

    Image source;
    std::string sourceName = "the built-in test chart";
    if (args.positional.empty()) {
        source = MakeTestChart();
    } else {
        sourceName = args.positional[0];
        Say(context, "reading " + sourceName);
        try {
            source = LoadImageFile(ReadInput(sourceName), sourceName, codec);
            // Inside the try, so a picture that cannot be narrowed is reported like one that
            // cannot be read.
            NarrowToBgra8(source);
        } catch (const Failure &e) {
            ReportFailure(sourceName, e.what());
            return kExitFileFailed;
        }
        if (source.channelFormat != Channel8 || source.textureType != kTexture2D) {
            ReportFailure(sourceName, "the demo takes a 2D image");
            return kExitFileFailed;
        }
    }
    // A picture that brings its own mip levels keeps them; only a single level gets a chain built.
    if (source.LevelCount() == 1) BuildMipChain(source, 0);

    if (const CompressParams *current = codec.CurrentParams())
        std::printf("%s: %s; weights red %.4f, green %.4f, blue %.4f (the plug-in's current settings)\n",
                    sourceName.c_str(), source.ShapeText().c_str(), double(current->fWeightingRed),
                    double(current->fWeightingGreen), double(current->fWeightingBlue));
    else
        std::printf("%s: %s; the plug-in's default weights (it hands out no parameter record)\n", sourceName.c_str(),
                    source.ShapeText().c_str());
    // Shows the line before the slow encoding starts, even where stdout is buffered.
    std::fflush(stdout);
    MakeFolders(folder);
    Write(context, JoinPath(folder, "source.png"), WritePicture(source.levels[0][0], Channel8, OutputKind::Png).bytes);

    const FormatList formats = ListFormats(codec);
    std::vector<Result> results;
    for (uint32_t fourCC : formats.registered) {
        // The gray-only formats of few bits, which band the most, also dithered.
        const DitherFields fields = FieldsToDither(fourCC, true);
        for (const bool dithered : {false, true}) {
            // A dithered run needs gray bits to dither and no alpha bits; other formats get the
            // plain run only.
            if (dithered && (!fields.grayBits || fields.alphaBits)) continue;
            Result r{fourCC, dithered, {}, {}, {}};
            const std::string name = FourCCText(fourCC), file = dithered ? name + "-fs" : name;
            // An exception ends this one result, not the demo: its text is kept and the next
            // format goes on. A file that cannot be written here counts the same way.
            try {
                // Made anew for each result, so nothing that one run leaves in its record reaches
                // the next.
                ParamsCopy params(codec);
                {
                    // The inner block ends the bar with the encoding, before the lines about
                    // written files are printed.
                    TerminalProgressBar bar(context);
                    r.packed = dithered ? codec.EncodeDithered(source, params.Record(), "+FourCC " + name,
                                                               DitherMethod::FloydSteinberg, false, bar.Callback())
                                        : codec.Encode(source, params.Record(), "+FourCC " + name, bar.Callback());
                }
                r.decoded = codec.Decode(r.packed.image);
                Write(context, JoinPath(folder, file + ".dds"), WriteDds(r.packed.image));
                // at() throws for a decoded image without levels, which makes it this result's
                // error. Together with WriteDds, which refuses an empty image, it lets the table
                // index level 0 without a test.
                const Surface &level0 = r.decoded.image.levels.at(0).at(0);
                Write(context, JoinPath(folder, file + ".png"),
                      WritePicture(level0, r.decoded.image.channelFormat, OutputKind::Png).bytes);
            } catch (const std::exception &e) {
                r.error = e.what();
            }
            results.push_back(std::move(r));
        }
    }

    // Gives only results that worked and have 8-bit channels, and null otherwise.
    auto find = [&](const char *name) -> const Result * {
        for (const Result &r : results)
            if (r.error.empty() && r.Name() == name && r.decoded.image.channelFormat == Channel8) return &r;
        return nullptr;
    };
    // Taken after the last push_back, which could have moved the results. If a reference is null,
    // its columns show "-".
    const Result *grayRef = find("G8"), *alphaRef = find("A8");

    std::printf("\n%-8s %-10s %-9s %-11s %-11s %-12s %-12s %s\n", "format", "bits/px", "bytes", "encode ms",
                "decode ms", "gray PSNR", "blurred", "alpha PSNR");
    // The caption is the part of the shape text before its first comma, or all of it if there is
    // none.
    std::vector<SheetTile> tiles{{"SOURCE", source.ShapeText().substr(0, source.ShapeText().find(',')), &source.levels[0][0]}};
    std::vector<std::string> skipped;
    bool measured = false, failed = false;
    for (const Result &r : results) {
        const std::string name = r.Name();
        if (!r.error.empty()) {
            skipped.push_back(name + ": " + r.error);
            // A format the plug-in does not encode into is expected here; any other failure is the run's.
            failed |= std::find(formats.encodable.begin(), formats.encodable.end(), r.fourCC) != formats.encodable.end();
            continue;
        }
        const Image &packed = r.packed.image, &decoded = r.decoded.image;
        const Surface &level0 = decoded.levels[0][0];
        std::string bits;
        // Without an answer, 2048 bytes for 64 x 64 pixels give 8 x 2048 / 4096 = 4, shown as "4*"
        // with a footnote under the table.
        if (auto bpp = codec.BitsPerPixel(r.fourCC)) {
            bits = std::to_string(int(*bpp));
        } else {
            // The query gives no answer for some formats: bits of the packed level 0 per pixel instead.
            bits = std::to_string(int(std::lround(8.0 * double(packed.levels[0][0].bytes.size()) /
                                                 (double(packed.width) * packed.height)))) + "*";
            measured = true;
        }
        std::string gray = "-", blurred = "-", alpha = "-", caption;
        // Alpha-only results are left out, because their gray would be compared with something
        // they do not store.
        if (grayRef && CarriesGray(decoded)) {
            const Surface &reference = grayRef->decoded.image.levels[0][0];
            const auto plain = ChannelPsnr(level0, reference, kGreen), seen = BlurredChannelPsnr(level0, reference, kGreen);
            gray = PsnrText(plain);
            blurred = PsnrText(seen);
            caption = plain ? "GRAY " + PsnrText(plain, "") + " BLUR " + PsnrText(seen, "") : "GRAY EXACT";
        }
        if (alphaRef && decoded.dataType == WithAlpha)
            alpha = PsnrText(ChannelPsnr(level0, alphaRef->decoded.image.levels[0][0], kAlpha));
        std::printf("%-8s %-10s %-9llu %-11.3f %-11.3f %-12s %-12s %s\n", name.c_str(), bits.c_str(),
                    (unsigned long long)packed.PixelBytes(), r.packed.seconds * 1000.0, r.decoded.seconds * 1000.0,
                    gray.c_str(), blurred.c_str(), alpha.c_str());
        // The sheet has no footnote, so the star is dropped from the title.
        const std::string title = name + "  " + (bits.back() == '*' ? bits.substr(0, bits.size() - 1) : bits) + " BPP";
        // A result without a gray measurement is captioned with its alpha instead, which may be
        // just "-".
        if (caption.empty()) caption = "ALPHA " + alpha;
        tiles.push_back({title, caption, &level0});
    }
    if (measured) std::printf("* the plug-in's BitsPerPixel query gives none; measured from the packed level 0\n");
    for (const std::string &s : skipped) std::printf("not in the table: %s\n", s.c_str());
    std::printf("bytes: the packed data of all %d levels. PSNR: level 0, gray against the plug-in's G8 result,\n"
                "alpha against its A8 result; blurred: both grays after a Gaussian blur of 1 pixel (sigma),\n"
                "as the eye sees fine dots. fs: encode --dither (Floyd-Steinberg).\n\n",
                source.LevelCount());
    std::fflush(stdout);
    Write(context, JoinPath(folder, "contact-sheet.png"), WritePicture(MakeContactSheet(tiles, 4), Channel8, OutputKind::Png).bytes);
    // A failure in an encodable format shows in the exit code only; the table and the contact
    // sheet are still produced.
    return failed ? kExitFileFailed : kExitOk;
}

} // namespace grayconv
