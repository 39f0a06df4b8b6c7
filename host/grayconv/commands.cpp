/*
 * Runs the command line: finds the command in a table, parses its options and turns the outcome
 * into an exit code. RunGrayconv hands the chosen function a Context, which opens the codec on
 * first use, and the parsed arguments. Encode, decode and info check their arguments first and
 * then go through the inputs with ForEachInput, so one bad file does not stop the others. Formats,
 * settings and version question the plug-in itself. Encoding runs on a copy of the plug-in's
 * parameters, and only settings works on the live record.
 */
#include "commands.h"

#include "command_support.h"
#include "dds.h"
#include "demo.h"
#include "mips.h"
#include "picture.h"
#include "platform.h"
#include "png.h"
#include "resource_ids.h"
#include "codec/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace grayconv {

namespace {

// Definitions shared by several command tables. The second field is the short letter, or 0 for
// none; a null third field makes the option a switch that takes no value.
const OptionDef kHelp{"help", 'h', nullptr, "show this help"};
const OptionDef kQuiet{"quiet", 'q', nullptr, "no progress bar, no reading/writing lines"};
const OptionDef kOut{"out", 'o', "FILE", "the output file (one input only)"};
const OptionDef kOutDir{"out-dir", 0, "DIR", "the folder for the outputs (created when missing)"};
const OptionDef kOverwrite{"overwrite", 'y', nullptr, "replace existing outputs"};
// OptionsHelp shows a name this short with one dash, as -ft; the parser takes -ft and --ft alike.
const OptionDef kFileType{"ft", 0, "TYPE", "the output file type: dds, png, tif, tiff or bmp"};

// One line per format, keyed by name; every fact shown beside it comes from the plug-in.
const char *Description(const std::string &name) {
    static const struct {
        const char *name, *text;
    } kDescriptions[] = {
        {"G1", "gray, 1 bit: black and white"},    {"G2", "gray, 2 bits: 4 shades"},
        {"G4", "gray, 4 bits: 16 shades"},         {"G8", "gray, 8 bits"},
        {"G16", "gray, 16 bits"},                  {"AG1", "gray and alpha, 1 bit each"},
        {"AG2", "gray and alpha, 2 bits each"},    {"AG4", "gray and alpha, 4 bits each"},
        {"AG8", "gray and alpha, 8 bits each"},    {"A1", "alpha, 1 bit: a cut-out mask"},
        {"A2", "alpha, 2 bits"},                   {"A4", "alpha, 4 bits"},
        {"A8", "alpha, 8 bits"},
    };
    for (const auto &d : kDescriptions)
        if (name == d.name) return d.text;
    // A format without an entry still gets listed, just with no description.
    return "";
}

// The default format drops trailing zeros, so 0.5 prints as 0.5 and 32.0 as 32.
std::string Number(double v, const char *format = "%.6g") {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string ParamsText(const CompressParams &p) {
    return "format " + FourCCText(p.dwFourCC) + ", weights red " + Number(p.fWeightingRed) + ", green " +
           Number(p.fWeightingGreen) + ", blue " + Number(p.fWeightingBlue);
}

// A value for the plug-in's option text: one token, so no separators in it.
std::string Token(const Arguments &args, const char *name, bool number) {
    // The option must be present: callers test Has first, since the optional is dereferenced
    // unchecked.
    const std::string value = *args.Value(name);
    // A space inside the value would split it into further tokens of the option text.
    if (value.empty() || value.find_first_of(" '=") != std::string::npos)
        throw UsageError(std::string("--") + name + " wants one word, not '" + value + "'");
    if (number) {
        char *end = nullptr;
        std::strtod(value.c_str(), &end);
        // strtod must stop at the terminator: "0.5x" stops at x and is refused. The test relies on
        // the check for an empty value above, because an empty string would also end at once.
        if (*end != '\0') throw UsageError(std::string("--") + name + " wants a number, not '" + value + "'");
    }
    return value;
}

// Runs work on every input file; a file that fails is reported and the others go on.
int ForEachInput(const Arguments &args, const std::function<void(const std::string &input)> &work) {
    // Any std::exception counts against the current file alone, so even running out of memory on
    // one picture lets the next one try. The number of failures does not matter to the exit code,
    // only whether there were any.
    int failed = 0;
    for (const std::string &input : args.positional) {
        try {
            work(input);
        } catch (const std::exception &e) {
            ReportFailure(input, e.what());
            ++failed;
        }
    }
    return failed ? kExitFileFailed : kExitOk;
}

// --- encode -------------------------------------------------------------

// Packed data has only a DDS form: a picture type for encode's output is a mistake.
void RefusePictureOutput(const Arguments &args) {
    const auto ft = args.Value("ft");
    const std::string type = ft ? *ft : Extension(args.Value("out").value_or(""));
    // The two sources of the type are judged differently. With -ft anything but dds is refused,
    // unknown types included. With -o alone only a name that IsPictureExtension recognises is
    // refused, so other extensions pass and receive DDS data.
    const auto kind = OutputKindFromExtension(type);
    if (ft ? kind != OutputKind::Dds : IsPictureExtension(type))
        throw UsageError("encode writes packed DDS files; a '" + type +
                         "' file cannot hold packed data (name the output .dds; decode writes PNG, TIFF and BMP)");
}

// The output type of decode: -ft, else the extension of -o, else PNG.
OutputKind DecodeOutputKind(const Arguments &args) {
    // -ft wins even where it disagrees with the name: -ft png -o a.dds writes a PNG into a.dds. An
    // extension that is not recognised is an error instead of falling back to PNG; that default
    // holds only when neither option is given.
    if (auto ft = args.Value("ft")) {
        if (auto kind = OutputKindFromExtension(*ft)) return *kind;
        throw UsageError("-ft wants dds, png, tif, tiff or bmp, not '" + *ft + "'");
    }
    if (auto out = args.Value("out")) {
        if (auto kind = OutputKindFromExtension(Extension(*out))) return *kind;
        throw UsageError("cannot tell the output type of '" + *out +
                         "': name it .dds, .png, .tif, .tiff or .bmp, or give -ft");
    }
    return OutputKind::Png;
}

// Checks the arguments and builds the option text once, then takes each input through naming,
// reading, narrowing, the optional mip chain, encoding and writing. The usage checks come before
// the plug-in is opened, so a mistyped command line is reported without loading it.
int Encode(Context &context, const Arguments &args) {
    CheckOutputOptions(args);
    RefusePictureOutput(args);
    const int32_t mips = args.Integer("mips", 1, 0, 64);
    std::string optionText;
    if (args.Has("format")) {
        const std::string code = Token(args, "format", false);
        if (code.size() > 4) throw UsageError("--format wants a FourCC of up to four characters, not '" + code + "'");
        optionText += "+FourCC " + code;
    }
    // Single spaces join the parts with none in front: -f G4 --red 0.5 becomes "+FourCC G4 +red
    // 0.5".
    for (const char *weight : {"red", "green", "blue"})
        if (args.Has(weight)) optionText += std::string(optionText.empty() ? "" : " ") + "+" + weight + " " + Token(args, weight, true);
    // Free text comes last and skips the one-word check, so it can carry several settings at once.
    if (auto text = args.Value("options")) optionText += (optionText.empty() ? "" : " ") + *text;

    // Opened ahead of the loop, so a plug-in that fails to load ends the run once instead of
    // failing every input. A missing parameter record is no error: Record() then passes null to
    // Encode.
    Codec &codec = context.Plugin();
    if (!codec.CurrentParams())
        std::fprintf(stderr, "grayconv: note: the plug-in hands out no parameter record; encoding from its defaults\n");
    return ForEachInput(args, [&](const std::string &input) {
        // Naming the output and testing for an existing one come before the read, so a refused
        // file costs no decoding. OutputFor may already create the --out-dir folder here.
        const std::string output = OutputFor(input, args, ".dds");
        RefuseExisting(output, args);
        Say(context, "reading " + input);
        const std::vector<uint8_t> bytes = ReadInput(input);
        Image source = LoadImageFile(bytes, input, codec);
        if (source.channelFormat == ChannelPacked)
            throw Failure("already packed as '" + FourCCText(source.fourCC) + "'; decode it first");
        NarrowToBgra8(source); // the plug-in encodes from 8-bit channels
        // Asked after narrowing, so the answer concerns the very image that Encode will get.
        if (!codec.CanEncodeFrom(source)) throw Failure("the plug-in cannot encode from this source");
        // An uncompressed or packed DDS brings its own chain; a block-compressed one only its level 0.
        if (HasDdsMagic(bytes) && DdsBlockCompression(bytes).empty()) {
            if (args.Has("mips"))
                std::fprintf(stderr, "grayconv: %s: note: a DDS keeps its own %d levels; -m is ignored\n",
                             input.c_str(), source.LevelCount());
        } else if (mips != 1) {
            // -m 0 asks for the full chain, while the default of 1 never reaches this call and
            // leaves the image as it was read.
            BuildMipChain(source, mips);
        }
        // A fresh copy for each file, so whatever the option text changes while encoding one input
        // cannot carry over to the next.
        ParamsCopy params(codec);
        Converted packed;
        {
            // The inner scope matters: the bar's destructor wipes it from the terminal before the
            // "writing" line appears or, if Encode throws, before the failure is reported.
            ProgressBar bar(context);
            packed = codec.Encode(source, params.Record(), optionText, bar.Callback());
        }
        // Frees the source pixels before WriteDds builds the whole output file in memory, which
        // lowers the peak for large textures.
        source = Image();
        WriteFileAtomically(output, WriteDds(packed.image), args.Has("overwrite"));
        Say(context, "writing " + output + " (" + FourCCText(packed.image.fourCC) + ", " +
                         packed.image.ShapeText() + ", " + ByteCountText(packed.image.PixelBytes()) + ")");
    });
}

// --- decode -------------------------------------------------------------

int Decode(Context &context, const Arguments &args) {
    CheckOutputOptions(args);
    // Only coarse bounds are checked here, because the real number of levels and faces differs
    // from file to file. Both values are ignored for DDS output, which gets every level and face.
    const int32_t wantLevel = args.Integer("level", 0, 0, 64);
    const int32_t wantFace = args.Integer("face", 0, 0, INT32_MAX);
    const OutputKind kind = DecodeOutputKind(args);
    const bool toDds = kind == OutputKind::Dds;
    Codec &codec = context.Plugin();
    return ForEachInput(args, [&](const std::string &input) {
        const std::string output = OutputFor(input, args, OutputExtension(kind));
        RefuseExisting(output, args);
        Say(context, "reading " + input);
        const std::vector<uint8_t> bytes = ReadInput(input);
        // Tested before ReadDds so that the message can name the kind of file that was given
        // instead.
        if (!HasDdsMagic(bytes)) {
            const FileKind sniffed = SniffFileKind(bytes, input);
            throw Failure(sniffed == FileKind::Unknown ? std::string("not a DDS file (wrong magic)")
                                                       : std::string("a ") + FileKindName(sniffed) + " holds nothing to decode");
        }
        Image packed = ReadDds(bytes, codec.Formats());
        // A DDS can be readable and still hold plain pixels; only packed data goes on to the
        // plug-in.
        if (packed.channelFormat != ChannelPacked) throw Failure("not packed by the plug-in: nothing to decode");
        Image decoded = codec.Decode(packed).image;
        std::vector<uint8_t> file;
        std::string what;
        if (toDds) {
            file = WriteDds(decoded);
            what = decoded.ShapeText();
        } else {
            // Numbering starts at 0, so a file with 3 levels refuses --level 3. The level test
            // must come first: it stops the second half from indexing a level that does not exist.
            // Integer has already ruled out negative values, which keeps the casts to size_t
            // sound.
            if (wantLevel >= decoded.LevelCount() ||
                size_t(wantFace) >= decoded.levels[size_t(wantLevel)].size())
                throw Failure("has no level " + std::to_string(wantLevel) + ", face " + std::to_string(wantFace) +
                              " (" + decoded.ShapeText() + ")");
            const Surface &level = decoded.levels[size_t(wantLevel)][size_t(wantFace)];
            WrittenPicture picture = WritePicture(level, decoded.channelFormat, kind);
            file = std::move(picture.bytes);
            what = std::to_string(level.width) + " x " + std::to_string(level.height) + ", level " +
                   std::to_string(wantLevel) + ", face " + std::to_string(wantFace) + ", " + LayoutName(picture.layout);
        }
        // The file is complete in memory by now, so a failure in decoding or picture writing
        // leaves no output behind.
        WriteFileAtomically(output, file, args.Has("overwrite"));
        Say(context, "writing " + output + " (" + what + ")");
    });
}

// --- info ---------------------------------------------------------------

// A file's shape and format from its headers alone: no pixel is decoded.
struct FileFacts {
    // Keeps the dimensions in the same type as a loaded image, so Info can walk levels and faces
    // alike for every kind of file.
    Image shape; // levels and faces sized, surfaces empty
    std::string format;
    uint32_t bitsPerPixel = 32; // of the texture grayconv reads
};

// bytes: the start of a file of fileSize bytes.
FileFacts ReadFacts(const std::vector<uint8_t> &bytes, uint64_t fileSize, const std::string &name, Codec &codec) {
    // Takes one of two routes. A DDS without block compression gets its full shape from
    // ReadDdsShape; everything else, block-compressed DDS included, is described as a picture with
    // one level and one face. bytes may be cut short, and Info answers a Failure from here by
    // trying again with the whole file.
    FileFacts facts;
    const FileKind kind = SniffFileKind(bytes, name);
    if (kind == FileKind::Unknown) throw Failure("not a file grayconv reads (unknown signature); " + std::string(kReadKinds));
    const std::string block = kind == FileKind::Dds ? DdsBlockCompression(bytes) : "";
    if (kind == FileKind::Dds && block.empty()) {
        // The real file size goes along because bytes may hold only the beginning of the file.
        facts.shape = ReadDdsShape(bytes, codec.Formats(), fileSize);
        const Image &image = facts.shape;
        if (image.channelFormat == ChannelPacked) {
            facts.format = FourCCText(image.fourCC) + " (packed by the plug-in: " + Description(FourCCText(image.fourCC)) + ")";
            // The catalogue's figure serves the byte total in Info; the bits per pixel that Info
            // prints for a packed file are the plug-in's own answer.
            facts.bitsPerPixel = uint32_t(grayscale::codec::FindFormat(image.fourCC)->BitsPerPixel());
        } else {
            // Four channels of 16 bits make 64, four of 8 make 32.
            facts.bitsPerPixel = image.channelFormat == Channel16 ? 64 : 32;
            facts.format = std::string("DDS read as ") + (facts.bitsPerPixel == 64 ? "16-bit" : "8-bit") + " BGRA" +
                           (image.dataType == WithAlpha ? " with alpha" : ", opaque");
        }
        return facts;
    }
    PictureSize size;
    // When the header alone yields no size, DescribePicture supplies both the text and, through
    // its second argument, the size.
    if (const auto header = PictureHeaderSize(bytes, kind)) {
        size = *header;
        facts.format = FileKindName(kind);
        if (kind == FileKind::Png) {
            // The header's colour type, which ReadPngHeader has checked.
            static const char *const kColour[] = {"gray", "", "RGB", "palette", "gray + alpha", "", "RGBA"};
            // Colour type 6 at depth 8 adds ", 8-bit RGBA". The blanks at 1 and 5 keep the table
            // indexed by type, since PNG defines neither.
            const PngHeader png = ReadPngHeader(bytes);
            facts.format += ", " + std::to_string(png.bitDepth) + "-bit " + kColour[png.colorType];
        }
        if (!block.empty()) facts.format += " " + block + " (level 0)";
        if (kind == FileKind::Gif) facts.format += " (first frame)";
    } else {
        facts.format = std::string(FileKindName(kind)) + ", " + DescribePicture(bytes, size);
    }
    const bool wide = size.sixteenBits;
    facts.format += wide ? ", read as 16-bit BGRA" : ", read as 8-bit BGRA";
    facts.bitsPerPixel = wide ? 64 : 32;
    facts.shape.width = size.width;
    facts.shape.height = size.height;
    // One surface with dimensions but no pixels, enough for the byte total in Info.
    facts.shape.levels = {{Surface{size.width, size.height, {}}}};
    return facts;
}

int Info(Context &context, const Arguments &args) {
    if (args.positional.empty()) throw UsageError("no input files");
    Codec &codec = context.Plugin();
    const int exitCode = ForEachInput(args, [&](const std::string &input) {
        // Headers sit at the start; a file whose facts lie further in (a TIFF's
        // directory may come last) is read again whole.
        uint64_t fileSize = 0;
        // Asking for fileSize lifts the size limit, so a very large file can be described from its
        // first 1 MiB.
        std::vector<uint8_t> bytes = ReadInput(input, &fileSize, size_t(1) << 20);
        FileFacts facts;
        try {
            facts = ReadFacts(bytes, fileSize, input, codec);
        } catch (const Failure &) {
            // With the whole file already in hand a second read would fail the same way, so the
            // first error stands.
            if (bytes.size() == fileSize) throw;
            // This read passes no fileSize, so the size limit applies again; fileSize keeps the
            // value from the first read.
            bytes = ReadInput(input);
            facts = ReadFacts(bytes, fileSize, input, codec);
        }
        const Image &image = facts.shape;
        std::string bits = std::to_string(facts.bitsPerPixel);
        if (image.channelFormat == ChannelPacked) {
            const auto bpp = codec.BitsPerPixel(image.fourCC);
            bits = bpp ? Number(*bpp) + " (the plug-in's answer)" : "none (the plug-in's query gives none)";
        }
        // Counts the pixels as grayconv holds them, not as the file stores them: an 8-bit RGB PNG
        // counts 32 bits per pixel, so the total can far exceed the file size.
        uint64_t pixelBytes = 0;
        for (const auto &faces : image.levels)
            for (const Surface &s : faces) pixelBytes += *LevelBytes(s.width, s.height, facts.bitsPerPixel);
        const char *faces = image.textureType == kTextureVolume ? "slices" : "faces";
        std::printf("%s\n  format      %s\n  size        %u x %u\n  levels      %d\n  %-11s %d\n"
                    "  bits/pixel  %s\n  bytes       %s of pixels, file %s\n",
                    input.c_str(), facts.format.c_str(), image.width, image.height, image.LevelCount(), faces,
                    image.depth, bits.c_str(), ByteCountText(pixelBytes).c_str(), ByteCountText(fileSize).c_str());
    });
    std::fflush(stdout);
    return exitCode;
}

// --- formats ------------------------------------------------------------

// Whether the plug-in encodes a one-pixel texture into the format, on a copy of its record.
bool Encodable(Codec &codec, uint32_t fourCC) {
    // Tries a real encode instead of asking. The copy keeps the "+FourCC" text from altering the
    // live record. Only a Failure means no; other exceptions pass through to the caller.
    ParamsCopy params(codec);
    try {
        codec.Encode(MakeBgra8(1, 1, Opaque), params.Record(), "+FourCC " + FourCCText(fourCC), {});
        return true;
    } catch (const Failure &) {
        return false;
    }
}

int Formats(Context &context, const Arguments &args) {
    if (!args.positional.empty()) throw UsageError("formats takes no files");
    Codec &codec = context.Plugin();
    std::printf("%-7s %-11s %-7s %s\n", "FourCC", "bits/pixel", "encode", "description");
    for (uint32_t fourCC : codec.Formats()) {
        const std::string name = FourCCText(fourCC);
        const auto bpp = codec.BitsPerPixel(fourCC);
        // The string from Number is a temporary that lives until printf returns. Storing its
        // c_str() in a variable first would leave a dangling pointer.
        std::printf("%-7s %-11s %-7s %s\n", name.c_str(), bpp ? Number(*bpp).c_str() : "none",
                    Encodable(codec, fourCC) ? "yes" : "no", Description(name));
    }
    std::printf("\n%zu formats registered by the plug-in; bits per pixel as its BitsPerPixel query answers "
                "(it gives none for the alpha-only formats).\n",
                codec.Formats().size());
    return kExitOk;
}

// --- settings -----------------------------------------------------------

int Settings(Context &context, const Arguments &args) {
    // Catches option text given without --set, which the parser would otherwise leave as an unused
    // positional.
    if (!args.positional.empty()) throw UsageError("settings takes no files (did you mean --set TEXT?)");
    if (args.Has("set") && args.Has("window")) throw UsageError("give --set or --window, not both");
    Codec &codec = context.Plugin();
    // This is the plug-in's own record, not a ParamsCopy: what is written through it is what gets
    // persisted.
    CompressParams *current = codec.CurrentParams();
    if (!current) {
        std::fprintf(stderr, "grayconv: the plug-in hands out no parameter record\n");
        return kExitFileFailed;
    }
    if (auto text = args.Value("set")) {
        // The Encode call below changes the live record, so this snapshot is needed to undo it.
        // Both ways to fail, text the plug-in rejects and a resulting format it cannot encode, end
        // in the same restore.
        const CompressParams before = *current;
        try {
            // An empty texture: the plug-in applies the option text to its own record and encodes nothing.
            Image empty;
            empty.width = empty.height = 1;
            codec.Encode(empty, current, *text, {});
            // Tests the outcome instead of the text, so it also covers text that changes only the
            // weights while the format was already unusable.
            if (!Encodable(codec, current->dwFourCC))
                throw Failure("the plug-in cannot encode '" + FourCCText(current->dwFourCC) + "'");
        } catch (const Failure &e) {
            // Keeping a format that every later encode refuses would help nobody.
            *current = before;
            std::fprintf(stderr, "grayconv: settings not changed: %s\n", e.what());
            return kExitFileFailed;
        }
        std::printf("%s\n(the plug-in stores them when grayconv unloads it)\n", ParamsText(*current).c_str());
        return kExitOk;
    }
    if (args.Has("window")) {
        std::string why;
        // Cancelled and Stored print only the start of a line; the parameters printed after the
        // switch complete it. Unavailable returns before that.
        switch (codec.RunSettingsWindow(why)) {
        case Codec::WindowResult::Unavailable:
            std::fprintf(stderr, "grayconv: no settings window: %s\n", why.c_str());
            return kExitFileFailed;
        case Codec::WindowResult::Cancelled: std::printf("cancelled; unchanged: "); break;
        case Codec::WindowResult::Stored: std::printf("stored (the plug-in saves them when grayconv unloads it): "); break;
        }
    }
    // Reached with no option at all, too: plain "settings" just shows the current record.
    std::printf("%s\n", ParamsText(*current).c_str());
    return kExitOk;
}

// --- the command table --------------------------------------------------

struct Command {
    const char *name;
    const char *usage;
    const char *summary;
    // Serves both parsing and the help text, so an option missing here is unknown to the command
    // and absent from its help.
    std::vector<OptionDef> options;
    const char *details;
    // Returns the process exit code. It is called only after --help has been dealt with and quiet
    // has been set.
    int (*run)(Context &, const Arguments &);
};

// Built once on the first call and never changed afterwards. RunGrayconv keeps a pointer to an
// entry, so this must stay a reference to the static table and not become a copy.
const std::vector<Command> &Commands() {
    // Each option list includes kHelp, because the parser resolves -h, -? and --help through the
    // command's own table. Commands without kQuiet reject --quiet as unknown.
    static const std::vector<Command> commands = {
        {"encode", "encode IN... [-o OUT | --out-dir DIR] [options]",
         "pack pictures (DDS, PNG, JPEG, BMP, TIFF, GIF, ICO, TGA) into DDS files of the plug-in's formats",
         {kOut, kOutDir, kFileType,
          {"format", 'f', "FOURCC", "the format to produce (grayconv formats lists them)"},
          {"red", 0, "R", "weight of red"},
          {"green", 0, "G", "weight of green"},
          {"blue", 0, "B", "weight of blue"},
          {"options", 0, "TEXT", "option text for the plug-in, passed as it stands (after the flags above)"},
          {"mips", 'm', "N", "build a box-filtered chain of N levels first (0: the full chain; default 1)"},
          kOverwrite, kQuiet, kHelp},
         "Outputs are named after the inputs (a.png gives a.dds), beside them unless -o or\n"
         "--out-dir says otherwise. The flags become option text for the plug-in (\"+FourCC G4\n"
         "+red 0.5\"); they apply to a copy of its current parameters, so they never change the\n"
         "persisted settings. Without -f the persisted settings decide the format.\n"
         "The weights apply to the stored (gamma-encoded) values, and the plug-in divides by\n"
         "their sum. Results are truncated, so the default weights turn a neutral gray v into\n"
         "v - 1 in every format but G8 and AG8. A DDS input keeps its own levels (-m is ignored).\n"
         "Pictures with 16-bit samples are narrowed to their high byte; a GIF gives its first frame.\n",
         Encode},
        {"decode", "decode IN... [-o OUT | --out-dir DIR] [--level N --face N]",
         "unpack DDS files of the plug-in's formats into PNG, TIFF, BMP or uncompressed DDS",
         {kOut, kOutDir, kFileType,
          {"level", 0, "N", "the level written to a picture (default 0)"},
          {"face", 0, "N", "the face or slice written to a picture (default 0)"},
          kOverwrite, kQuiet, kHelp},
         "The output type comes from -ft, else from the name given with -o, else PNG. A PNG,\n"
         "TIFF or BMP gets one level of one face in the smallest layout that holds the decoded\n"
         "pixels exactly: 8-bit gray for the G formats, 16-bit gray for G16, gray + alpha for\n"
         "the AG and A formats in a PNG (RGBA in a TIFF; a BMP holds neither alpha nor 16\n"
         "bits). A .dds gets every level and face as uncompressed DDS (32-bit BGRA, or\n"
         "64-bit RGBA16 for G16).\n",
         Decode},
        {"info", "info FILE...", "describe files from their headers (no pixel is decoded)", {kHelp},
         "Bits per pixel of a packed file are the plug-in's BitsPerPixel answer; of other\n"
         "files, those of the texture grayconv reads them into.\n", Info},
        {"formats", "formats", "list the plug-in's formats", {kHelp},
         "The formats the plug-in registered, with its BitsPerPixel answer and whether it\n"
         "encodes into each (tried on a one-pixel texture).\n",
         Formats},
        {"settings", "settings [--set TEXT | --window]", "show or change the plug-in's persisted parameters",
         {{"set", 0, "TEXT", "apply option text (\"+FourCC G4 +red 0.5\") to the persisted parameters"},
          {"window", 0, nullptr, "edit them on the plug-in's parameters page"},
          kHelp},
         "The plug-in stores its parameters when it is unloaded, at the end of the run. --set\n"
         "refuses text that leaves a format the plug-in cannot encode.\n",
         Settings},
        {"demo", "demo [IMAGE] [--out-dir DIR]",
         "encode a test chart (or IMAGE) into every format, decode it back, compare", 
         {{"out-dir", 0, "DIR", "where the results go (default demo-output)"}, kQuiet, kHelp},
         "Writes every packed result (.dds), its decoded level 0 (.png) and contact-sheet.png\n"
         "into the folder, replacing earlier results, and prints a table. PSNR compares the\n"
         "gray channel with the plug-in's own G8 result and alpha with its A8 result.\n",
         RunDemo},
    };
    return commands;
}

void PrintCommandHelp(const Command &c) {
    // The full stop after the summary is added here and details is printed as it stands, so a
    // table entry needs a summary without a stop and details that end in a newline.
    std::printf("usage: grayconv %s\n\n%s.\n\n%s\n%s", c.usage, c.summary, OptionsHelp(c.options).c_str(), c.details);
}

void PrintHelp() {
    std::printf("usage: grayconv COMMAND [options] [files]\n\n"
                "Converts image files through the Grayscale plug-in (Grayscale.dll beside grayconv.exe).\n\n");
    for (const Command &c : Commands()) std::printf("  %-9s %s\n", c.name, c.summary);
    std::printf("\n  grayconv COMMAND --help    options of a command\n"
                "  grayconv --version         the plug-in's version and about text\n\n"
                "Exit codes: 0 success, 1 some file failed, 2 usage error.\n");
}

int Version(Context &context) {
    // Printed before the plug-in is opened, so grayconv's own version appears even when loading
    // then fails.
    std::printf("grayconv %d.%d\n", GS_VERSION_MAJOR, GS_VERSION_MINOR);
    Codec &codec = context.Plugin();
    std::string about = codec.AboutText();
    // Text-mode output on Windows writes each newline as a CR LF pair, so carriage returns already
    // in the text would come out doubled.
    for (size_t at; (at = about.find('\r')) != std::string::npos;) about.erase(at, 1);
    std::printf("%s\n\n%s\n", codec.VersionText().c_str(), about.c_str());
    return kExitOk;
}

} // namespace

// Handles help and --version first, then looks up the command, parses the remaining words with its
// table and runs it. An empty command line prints the same help as --help but counts as a usage
// error, so a script that passes nothing notices.
int RunGrayconv(const std::vector<std::string> &args, const std::function<std::unique_ptr<Codec>()> &openCodec) {
    // Declared outside the try block, so the codec is destroyed only on return, after any error
    // message has been printed.
    Context context(openCodec);
    // Stays null until a command is found; the UsageError handler uses that to decide whether its
    // message can name one.
    const Command *command = nullptr;
    try {
        if (args.empty()) {
            PrintHelp();
            return kExitUsage;
        }
        const std::string &first = args[0];
        if (first == "--help" || first == "-h" || first == "help") {
            // "help decode" shows that command's options; a name that is not in the table falls
            // through to the general help with a success code.
            if (args.size() > 1)
                for (const Command &c : Commands())
                    if (args[1] == c.name) {
                        PrintCommandHelp(c);
                        return kExitOk;
                    }
            PrintHelp();
            return kExitOk;
        }
        if (first == "--version") return Version(context);
        for (const Command &c : Commands())
            if (first == c.name) command = &c;
        if (!command) throw UsageError("unknown command '" + first + "'");
        const Arguments parsed = ParseArguments({args.begin() + 1, args.end()}, command->options);
        // Comes after parsing, so an unknown option beside --help is still an error, but before
        // run, so "encode --help" does not complain about missing input files.
        if (parsed.Has("help")) {
            PrintCommandHelp(*command);
            return kExitOk;
        }
        context.quiet = parsed.Has("quiet");
        return command->run(context, parsed);
    } catch (const UsageError &e) {
        std::fflush(stdout);
        // With a command the text reads "grayconv encode: ..." and points to "grayconv encode
        // --help"; without one both fall back to plain grayconv.
        std::fprintf(stderr, "grayconv%s%s: %s\n(grayconv %s--help shows the options)\n", command ? " " : "",
                     command ? command->name : "", e.what(), command ? (std::string(command->name) + " ").c_str() : "");
        return kExitUsage;
    } catch (const std::exception &e) {
        std::fflush(stdout);
        // Catches what no per-file handler took, such as a plug-in that cannot be opened, and
        // gives it the same exit code as a failed file.
        std::fprintf(stderr, "grayconv: %s\n", e.what());
        return kExitFileFailed;
    }
}

} // namespace grayconv
