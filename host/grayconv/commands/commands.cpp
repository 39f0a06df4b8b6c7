#include "commands/commands.h"

#include "codec/catalogue.h"
#include "commands/chain_options.h"
#include "commands/command_support.h"
#include "commands/demo.h"
#include "commands/option_check.h"
#include "formats/dds.h"
#include "formats/picture.h"
#include "formats/png.h"
#include "pictures/contact_sheet.h"
#include "pictures/coverage.h"
#include "pictures/flatten.h"
#include "pictures/mips.h"
#include "resource_ids.h"
#include "services/platform.h"
#include "settings/compress_params.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace grayconv {

namespace {

// -h is help where no command takes a height; encode lists -? and takes -h N.
const OptionDef kHelp{"help", 'h', nullptr, "show this help (also -? and grayconv help COMMAND)"};
const OptionDef kHelpQ{"help", '?', nullptr, "show this help (also -h alone)"};
const OptionDef kQuiet{"quiet", 'q', nullptr, "no progress bar, no reading/writing lines"};
const OptionDef kNologo{"nologo", 0, nullptr, "accepted for texconv's habit (grayconv prints no banner)"};
const OptionDef kOut{"out", 'o', "PATH", "the output file, or a folder (existing, or ending in /) for the outputs"};
const OptionDef kOutDir{"out-dir", 0, "DIR", "the folder for the outputs (created with every missing parent)"};
const OptionDef kOverwrite{"overwrite", 'y', nullptr, "replace existing outputs"};
const OptionDef kJobs{"jobs", 'j', "N", "files converted at once (default: the processors)"};
const OptionDef kRecursive{"recursive", 'r', nullptr, "expand patterns (\"dir/*.png\", quoted) in subfolders too"};
const OptionDef kFileList{"file-list", 0, "FILE",
                          "more inputs, one name or pattern per line (a line starting with # is a comment); "
                          "outputs keep the folders the names give"};
const OptionDef kShard{"shard", 0, "K/N", "convert only the K-th of N parts of the batch (one per machine)", nullptr, true};
const OptionDef kFileType{"ft", 0, "TYPE", "the output file type: dds, png, tif, tiff or bmp"};
const OptionDef kEncodeFileType{"ft", 0, "TYPE", "the output file type: dds, the only one encode writes"};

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
    return "";
}

std::string Number(double v, const char *format = "%.6g") {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string ParamsText(const CompressParams &p) {
    return "format " + FourCCText(p.dwFourCC) + ", weights red " + Number(p.fWeightingRed) + ", green " +
           Number(p.fWeightingGreen) + ", blue " + Number(p.fWeightingBlue);
}

// A flag's value as one token of option text: no separators in it.
std::string Token(const Arguments &args, const char *name) {
    const std::string value = *args.Value(name);
    if (value.empty() || value.find_first_of(" '=") != std::string::npos)
        throw UsageError(std::string("--") + name + " wants one word, not '" + value + "'");
    return value;
}

// The flags and --options as checked option text for the plug-in.
std::string EncodeOptionText(const Arguments &args, const FormatList &formats) {
    static const struct {
        const char *flag;
        float CompressParams::*weight;
    } kWeightFlags[] = {{"red", &CompressParams::fWeightingRed},
                        {"green", &CompressParams::fWeightingGreen},
                        {"blue", &CompressParams::fWeightingBlue}};
    std::string text;
    if (args.Has("format")) text += FourCCOptionText(Token(args, "format"));
    for (const auto &w : kWeightFlags)
        if (args.Has(w.flag)) text += " " + WeightOptionText(w.weight, Token(args, w.flag));
    if (auto options = args.Value("options")) text += " " + *options;
    return CheckOptionText(text, formats);
}

// --- file facts ---------------------------------------------------------

// Enough of a file for any header grayconv reads (a TIFF's may lie further in).
constexpr size_t kHeaderBytes = size_t(1) << 20;

// A file's shape and format from its headers alone: no pixel is decoded.
struct FileFacts {
    Image shape; // levels and faces sized, surfaces empty
    std::string format;
    uint32_t bitsPerPixel = 32; // of the texture grayconv reads
};

// bytes: the start of a file of fileSize bytes.
FileFacts ReadFacts(const std::vector<uint8_t> &bytes, uint64_t fileSize, const std::string &name, Codec &codec) {
    FileFacts facts;
    const FileKind kind = SniffFileKind(bytes, name);
    if (kind == FileKind::Unknown) throw Failure("not a file grayconv reads (unknown signature); " + std::string(kReadKinds));
    const std::string block = kind == FileKind::Dds ? DdsBlockCompression(bytes) : "";
    if (kind == FileKind::Dds && block.empty()) {
        facts.shape = ReadDdsShape(bytes, codec.Formats(), fileSize);
        const Image &image = facts.shape;
        if (image.channelFormat == ChannelPacked) {
            facts.format = FourCCText(image.fourCC) + " (packed by the plug-in: " + Description(FourCCText(image.fourCC)) + ")";
            facts.bitsPerPixel = uint32_t(grayscale::codec::FindFormat(image.fourCC)->BitsPerPixel());
        } else {
            const std::string blocks = DdsBlockName(bytes);
            facts.bitsPerPixel = image.channelFormat == Channel16 ? 64 : 32;
            facts.format = std::string("DDS ") + (blocks.empty() ? "" : blocks + " blocks, ") + "read as " +
                           (facts.bitsPerPixel == 64 ? "16-bit" : "8-bit") + " BGRA" +
                           (image.dataType == WithAlpha ? " with alpha" : ", opaque");
        }
        return facts;
    }
    PictureSize size;
    if (const auto header = PictureHeaderSize(bytes, kind)) {
        size = *header;
        facts.format = FileKindName(kind);
        if (kind == FileKind::Png) {
            // The header's colour type, which ReadPngHeader has checked.
            static const char *const kColour[] = {"gray", "", "RGB", "palette", "gray + alpha", "", "RGBA"};
            const PngHeader png = ReadPngHeader(bytes);
            facts.format += ", " + std::to_string(png.bitDepth) + "-bit " + kColour[png.colorType];
        }
        if (!block.empty()) facts.format += " " + block + " (level 0 of every face or slice)";
        if (kind == FileKind::Gif) facts.format += " (first frame)";
    } else {
        facts.format = std::string(FileKindName(kind)) + ", " + DescribePicture(bytes, size);
    }
    const bool wide = size.sixteenBits;
    facts.format += wide ? ", read as 16-bit BGRA" : ", read as 8-bit BGRA";
    facts.bitsPerPixel = wide ? 64 : 32;
    facts.shape.width = size.width;
    facts.shape.height = size.height;
    facts.shape.levels = {{Surface{size.width, size.height, {}}}};
    if (!block.empty()) { // the faces or slices that are read, from the checked header
        facts.shape = ReadDdsShape(bytes, codec.Formats(), fileSize);
        facts.shape.levels.resize(1);
    }
    return facts;
}

// The facts of the file at path. Headers sit at the start; a file whose facts
// lie further in (a TIFF's directory may come last) is read again whole.
FileFacts ReadFileFacts(const std::string &path, Codec &codec, uint64_t &fileSize) {
    std::vector<uint8_t> bytes = ReadInput(path, &fileSize, kHeaderBytes);
    try {
        return ReadFacts(bytes, fileSize, path, codec);
    } catch (const Failure &) {
        if (bytes.size() == fileSize) throw;
        bytes = ReadInput(path);
        return ReadFacts(bytes, fileSize, path, codec);
    }
}

// --- encode -------------------------------------------------------------

void ApplyToRecord(Codec &codec, CompressParams *record, const std::string &text);

// Packed data has only a DDS form: a picture type for encode's output is a mistake.
void RefusePictureOutput(const Arguments &args) {
    const auto ft = args.Value("ft");
    const std::string type = ft ? *ft : Extension(args.Value("out").value_or(""));
    const auto kind = OutputKindFromExtension(type);
    if (ft ? kind != OutputKind::Dds : IsPictureExtension(type))
        throw UsageError("encode writes packed DDS files; a '" + type +
                         "' file cannot hold packed data (name the output .dds; decode writes PNG, TIFF and BMP)");
}

// The output type of decode: -ft, else the extension of -o naming a file, else PNG.
OutputKind DecodeOutputKind(const Arguments &args) {
    if (auto ft = args.Value("ft")) {
        if (auto kind = OutputKindFromExtension(*ft)) return *kind;
        throw UsageError("-ft wants dds, png, tif, tiff or bmp, not '" + *ft + "'");
    }
    if (auto out = args.Value("out"); out && !NamesFolder(*out)) {
        if (auto kind = OutputKindFromExtension(Extension(*out))) return *kind;
        throw UsageError("cannot tell the output type of '" + *out +
                         "': name it .dds, .png, .tif, .tiff or .bmp, or give -ft");
    }
    return OutputKind::Png;
}

// What encode does to every picture besides packing it, read and checked before any file is.
struct EncodeWork {
    int32_t mips, width, height;
    bool round, dither, ditherAlpha;
    DitherMethod method;
    FilterOptions filter;
    std::optional<double> coverage;
    std::optional<uint32_t> background;
};

EncodeWork EncodeWorkFrom(const Arguments &args) {
    EncodeWork work{};
    work.mips = args.Integer("mips", 0, 0, 64);
    work.width = args.Integer("width", 0, 1, 1 << 16);
    work.height = args.Integer("height", 0, 1, 1 << 16);
    work.round = args.Has("round");
    work.ditherAlpha = args.Has("dither-alpha");
    if (work.round && args.Has("dither")) throw UsageError("give one of --round and --dither");
    work.dither = args.Has("dither") || work.round;
    if (work.ditherAlpha && !args.Has("dither"))
        throw UsageError("--dither-alpha goes with --dither, which chooses the filter");
    work.method = work.round                             ? DitherMethod::Nearest
                  : args.Value("dither") == "ordered" ? DitherMethod::Ordered
                                                      : DitherMethod::FloydSteinberg;
    work.filter = FilterOptionsFrom(args);
    work.coverage = CoverageFrom(args);
    work.background = BackgroundFrom(args);
    return work;
}

// The format the flags choose: flattening one that keeps alpha would throw its alpha away.
void RefuseFlatteningAlpha(Codec &codec, const CompressParams *persisted, const std::string &optionText) {
    ParamsCopy probe(persisted);
    ApplyToRecord(codec, probe.Record(), optionText);
    const uint32_t fourCC = probe.Record() ? probe.Record()->dwFourCC : grayscale::DefaultCompressParams.dwFourCC;
    const grayscale::codec::FormatInfo *format = grayscale::codec::FindFormat(fourCC);
    if (format && format->alphaBits)
        throw UsageError("--background flattens for formats without alpha; " + FourCCText(fourCC) + " keeps alpha");
}

// Whether encode builds the file's chain: an uncompressed or packed DDS brings
// its own, a block-compressed one only its level 0.
bool BuildsChain(const std::vector<uint8_t> &bytes) {
    return !HasDdsMagic(bytes) || !DdsBlockCompression(bytes).empty();
}

// The size -w/-h ask for, else the picture's own.
std::pair<uint32_t, uint32_t> WantedSize(const EncodeWork &work, uint32_t width, uint32_t height) {
    return {work.width ? uint32_t(work.width) : width, work.height ? uint32_t(work.height) : height};
}

// The texture and chain a file becomes, from its header: refused before any
// pixel is decoded (the decoder's own buffers are several times the texture)
// when it passes the memory limit. A header grayconv cannot read is left to
// the decoder to name.
void CheckSizeFromHeader(const std::vector<uint8_t> &bytes, const std::string &name, const EncodeWork &work,
                         Codec &codec) {
    if (!BuildsChain(bytes)) return;
    Image shape;
    try {
        shape = ReadFacts(bytes, bytes.size(), name, codec).shape;
    } catch (const Failure &) {
        return;
    }
    if ((work.width || work.height) && shape.textureType != kTexture2D) return; // ShapeLevels refuses it
    const auto [w, h] = WantedSize(work, shape.width, shape.height);
    CheckReadSize(w, h, 4);
    CheckChainSize(shape.textureType, w, h, shape.depth, ChainLength(shape.textureType, w, h, shape.depth, work.mips));
}

// "-m, -if and -srgb": the chain's flags given, which a DDS keeping its own levels ignores.
std::string IgnoredChainFlags(const Arguments &args, const EncodeWork &work) {
    std::vector<std::string> given;
    if (args.Has("mips")) given.push_back("-m");
    if (work.coverage) given.push_back("-keepcoverage");
    // -w/-h still resize with the filter's flags.
    if (!work.width && !work.height)
        for (const char *flag : {"if", "srgb", "sepalpha", "wrap", "mirror"})
            if (args.Has(flag)) given.push_back(std::string("-") + flag);
    std::string list;
    for (size_t i = 0; i < given.size(); ++i)
        list += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
    return list;
}

// -w/-h, then the chain.
void ShapeLevels(Image &source, const EncodeWork &work, const std::vector<uint8_t> &bytes, const std::string &name,
                 const Arguments &args, FileLog &log) {
    if (work.width || work.height) {
        if (source.textureType != kTexture2D || source.LevelCount() != 1)
            throw Failure("-w and -h resize pictures of one level; this is " + source.ShapeText());
        Surface &level = source.levels[0][0];
        const auto [w, h] = WantedSize(work, level.width, level.height);
        level = ResizeBgra8(level, w, h, work.filter);
        source.width = level.width;
        source.height = level.height;
    }
    if (BuildsChain(bytes)) {
        BuildMipChain(source, work.mips, work.filter);
        if (work.coverage) KeepCoverage(source, *work.coverage);
    } else if (const std::string ignored = IgnoredChainFlags(args, work); !ignored.empty()) {
        log.Note(name, "a DDS keeps its own " + std::to_string(source.LevelCount()) + " levels; " + ignored +
                           (ignored.find(' ') == std::string::npos ? " is" : " are") + " ignored");
    }
    StopIfInterrupted();
}

// Whether any pixel of the level is less than opaque.
bool SeeThrough(const Image &image) {
    if (image.dataType != WithAlpha || image.levels.empty()) return false;
    for (const Surface &s : image.levels[0])
        for (size_t at = 3; at < s.bytes.size(); at += 4)
            if (s.bytes[at] != 255) return true;
    return false;
}

int Encode(Context &context, const Arguments &args) {
    std::vector<Input> inputs = CollectInputs(args);
    CheckOutputOptions(args, inputs.size());
    RefusePictureOutput(args);
    inputs = RefuseSharedOutputs(std::move(inputs), args, ".dds");
    const EncodeWork work = EncodeWorkFrom(args);
    Codec &codec = context.Plugin();
    const std::string optionText = EncodeOptionText(args, ListFormats(codec));
    if (!codec.CurrentParams())
        ReportFailure("note", "the plug-in hands out no parameter record; encoding from its defaults");
    // One snapshot of the persisted record; every conversion works on its own copy of it.
    ParamsCopy snapshot(codec);
    const CompressParams *persisted = snapshot.Record();
    if (work.background) RefuseFlatteningAlpha(codec, persisted, optionText);
    return RunBatch(context, args, inputs, [&](const Input &input, FileLog &log, const ProgressFn &progress) {
        log.Say("reading " + input.path);
        const std::vector<uint8_t> bytes = ReadInput(input.path);
        CheckSizeFromHeader(bytes, input.path, work, codec);
        Image source = LoadImageFile(bytes, input.path, codec);
        if (source.channelFormat == ChannelPacked)
            throw Failure("already packed as '" + FourCCText(source.fourCC) + "'; decode it first");
        NarrowToBgra8(source); // the plug-in encodes from 8-bit channels
        if (work.background && source.dataType == WithAlpha) Flatten(source, *work.background);
        const bool seeThrough = SeeThrough(source);
        if (!codec.CanEncodeFrom(source)) throw Failure("the plug-in cannot encode from this source");
        const std::string output = OutputFor(input, args, ".dds");
        RefuseExisting(output, args);
        ShapeLevels(source, work, bytes, input.path, args, log);
        ParamsCopy params(persisted);
        Converted packed = work.dither ? codec.EncodeDithered(std::move(source), params.Record(), optionText,
                                                              work.method, work.ditherAlpha, progress)
                                       : codec.Encode(source, params.Record(), optionText, progress);
        source = Image();
        if (work.dither && !FieldsToDither(packed.image.fourCC, work.ditherAlpha).Any())
            log.Note(input.path, "nothing in " + FourCCText(packed.image.fourCC) +
                                     (work.round ? " to round" : " to dither") +
                                     (FieldsToDither(packed.image.fourCC, true).Any() ? " (--dither-alpha dithers its alpha)" : "") +
                                     "; encoded as usual");
        const grayscale::codec::FormatInfo *format = grayscale::codec::FindFormat(packed.image.fourCC);
        if (format && !format->alphaBits) {
            const std::string name = FourCCText(packed.image.fourCC);
            if (seeThrough)
                log.Note(input.path, "its alpha is dropped: " + name +
                                         " holds none (--background RRGGBB composites it over a colour first)");
            if (work.coverage) log.Note(input.path, "-keepcoverage is ignored: " + name + " holds no alpha");
        }
        WriteOutput(output, WriteDds(packed.image), args);
        log.Say("writing " + output + " (" + FourCCText(packed.image.fourCC) + ", " + packed.image.ShapeText() + ", " +
                ByteCountText(packed.image.PixelBytes()) + ")");
    });
}

// --- decode -------------------------------------------------------------

int Decode(Context &context, const Arguments &args) {
    std::vector<Input> inputs = CollectInputs(args);
    CheckOutputOptions(args, inputs.size());
    const OutputKind kind = DecodeOutputKind(args);
    inputs = RefuseSharedOutputs(std::move(inputs), args, OutputExtension(kind));
    const int32_t wantLevel = args.Integer("level", 0, 0, 64);
    const int32_t wantFace = args.Integer("face", 0, 0, INT32_MAX);
    const auto sheet = args.Value("sheet");
    if (sheet && inputs.size() != 1) throw UsageError("--sheet draws the levels of one texture; give one input");
    if (sheet && (args.Has("out") || args.Has("out-dir")))
        throw UsageError("--sheet names its own output; give it without -o and --out-dir");
    if (sheet && Extension(*sheet) != ".png") throw UsageError("--sheet writes a PNG: name it .png, not '" + *sheet + "'");
    Codec &codec = context.Plugin();
    return RunBatch(context, args, inputs, [&](const Input &input, FileLog &log, const ProgressFn &) {
        log.Say("reading " + input.path);
        uint64_t fileSize = 0;
        std::vector<uint8_t> bytes = ReadInput(input.path, &fileSize, kHeaderBytes);
        if (!HasDdsMagic(bytes)) {
            const FileKind sniffed = SniffFileKind(bytes, input.path);
            throw Failure(sniffed == FileKind::Unknown
                              ? std::string("not a DDS file (wrong magic)")
                              : std::string("a ") + FileKindName(sniffed) +
                                    " holds nothing to decode (decode takes DDS files the plug-in packed)");
        }
        // From the header: the pixels of a file the plug-in did not pack are never read.
        if (ReadDdsShape(bytes, codec.Formats(), fileSize).channelFormat != ChannelPacked) {
            const std::string blocks = DdsBlockName(bytes);
            throw Failure("not packed by the plug-in" + (blocks.empty() ? "" : " but of " + blocks + " blocks") +
                          ": nothing to decode");
        }
        if (bytes.size() < fileSize) bytes = ReadInput(input.path);
        const Image packed = ReadDds(bytes, codec.Formats());
        if (sheet) {
            RefuseExisting(*sheet, args);
            const Image decoded = codec.Decode(packed).image;
            WriteOutput(*sheet, WritePicture(MakeLevelSheet(decoded), Channel8, OutputKind::Png).bytes, args);
            log.Say("writing " + *sheet + " (every level and face of " + decoded.ShapeText() + ")");
            return;
        }
        const std::string output = OutputFor(input, args, OutputExtension(kind));
        RefuseExisting(output, args);
        Image decoded = codec.Decode(packed).image;
        std::vector<uint8_t> file;
        std::string what;
        if (kind == OutputKind::Dds) {
            file = WriteDds(decoded);
            what = decoded.ShapeText();
        } else {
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
        WriteOutput(output, file, args);
        log.Say("writing " + output + " (" + what + ")");
    });
}

// --- info ---------------------------------------------------------------

// The pixel bytes of every level and face of a shape; a header may claim sizes whose bytes pass 64 bits.
std::optional<uint64_t> ShapeBytes(const Image &shape, uint32_t bitsPerPixel) {
    std::optional<uint64_t> bytes = 0;
    for (const auto &faces : shape.levels)
        for (const Surface &s : faces) bytes = CheckedAdd(bytes, LevelBytes(s.width, s.height, bitsPerPixel));
    return bytes;
}

int Info(Context &context, const Arguments &args) {
    const std::vector<Input> inputs = CollectInputs(args);
    Codec &codec = context.Plugin();
    return RunBatch(context, args, inputs, [&](const Input &input, FileLog &log, const ProgressFn &) {
        uint64_t fileSize = 0;
        const FileFacts facts = ReadFileFacts(input.path, codec, fileSize);
        const Image &image = facts.shape;
        std::string bits = std::to_string(facts.bitsPerPixel);
        if (image.channelFormat == ChannelPacked) {
            const auto bpp = codec.BitsPerPixel(image.fourCC);
            bits = bpp ? Number(*bpp) + " (the plug-in's answer)" : "none (the plug-in's query gives none)";
        }
        const std::optional<uint64_t> pixelBytes = ShapeBytes(image, facts.bitsPerPixel);
        const char *faces = image.textureType == kTextureVolume ? "slices" : "faces";
        char text[1024];
        std::snprintf(text, sizeof text,
                      "\n  format      %s\n  size        %u x %u\n  levels      %d\n  %-11s %d\n"
                      "  bits/pixel  %s\n  bytes       %s of pixels, file %s\n",
                      facts.format.c_str(), image.width, image.height, image.LevelCount(), faces, image.depth,
                      bits.c_str(), pixelBytes ? ByteCountText(*pixelBytes).c_str() : "more than 2^64 bytes",
                      ByteCountText(fileSize).c_str());
        log.out += input.path + text;
    });
}

// --- assemble -----------------------------------------------------------

// A face or slice as the header of its picture gives it (size only), or as decoded.
void CheckSlice(const Image &picture, const Image &texture, bool first) {
    if (picture.channelFormat == ChannelPacked || picture.textureType != kTexture2D || picture.LevelCount() != 1)
        throw Failure("not an 8-bit picture of one level (" + picture.ShapeText() + ")");
    if (first) {
        if (texture.textureType == kTextureCube && picture.width != picture.height)
            throw Failure("cube faces are square; this is " + picture.ShapeText());
    } else if (picture.width != texture.width || picture.height != texture.height) {
        throw Failure("is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", the first is " +
                      std::to_string(texture.width) + " x " + std::to_string(texture.height));
    }
}

// The texture's size from the pictures' headers, before any picture is
// decoded. Reports the first picture that does not fit; false then.
bool SizeFromHeaders(Image &texture, const std::vector<std::string> &pictures, Codec &codec) {
    for (size_t i = 0; i < pictures.size(); ++i) {
        uint64_t fileSize = 0;
        try {
            const Image shape = ReadFileFacts(pictures[i], codec, fileSize).shape;
            CheckSlice(shape, texture, i == 0);
            texture.width = shape.width;
            texture.height = shape.height;
        } catch (const Failure &e) {
            ReportFailure(pictures[i], e.what());
            return false;
        }
    }
    return true;
}

// The assembled texture with the chain BuildMipChain gives it, every surface
// sized and empty. What encode reads back: a larger file would be written only
// to be refused there.
void CheckAssembledSize(const Image &texture, int32_t mips, const std::string &kind) {
    Image shape = texture;
    shape.levels.resize(size_t(ChainLength(shape.textureType, shape.width, shape.height, shape.depth, mips)));
    for (int32_t i = 0; i < shape.LevelCount(); ++i)
        shape.levels[size_t(i)].assign(size_t(FacesAt(shape.textureType, shape.depth, i)),
                                       Surface{MipSize(shape.width, i), MipSize(shape.height, i), {}});
    const std::optional<uint64_t> bytes = ShapeBytes(shape, 32);
    if (!bytes || *bytes > kMaxPixelBytes)
        throw Failure("the " + kind + " (" + shape.ShapeText() + ") needs " +
                      (bytes ? ByteCountText(*bytes) : std::string("more than 2^64 bytes")) +
                      ", more than the pixel memory limit of " + ByteCountText(kMaxPixelBytes));
}

// Level 0 of the texture, the pictures decoded one after the other. Reports
// the first that fails; false then.
bool DecodeSlices(Context &context, Image &texture, const std::vector<std::string> &pictures, Codec &codec) {
    texture.levels.assign(1, {});
    for (const std::string &name : pictures) {
        try {
            Say(context, "reading " + name);
            Image picture = LoadImageFile(ReadInput(name), name, codec);
            NarrowToBgra8(picture);
            CheckSlice(picture, texture, false);
            if (picture.dataType == WithAlpha) texture.dataType = WithAlpha;
            texture.levels[0].push_back(std::move(picture.levels[0][0]));
        } catch (const Failure &e) {
            ReportFailure(name, e.what());
            return false;
        }
    }
    return true;
}

int Assemble(Context &context, const Arguments &args) {
    const std::vector<std::string> &names = args.positional;
    const std::string kind = names.empty() ? "" : names[0];
    if (kind != "cube" && kind != "volume") throw UsageError("assemble makes a cube or a volume, not '" + kind + "'");
    const std::vector<std::string> pictures(names.begin() + 1, names.end());
    if (kind == "cube" && pictures.size() != 6)
        throw UsageError("a cube takes six pictures (+X -X +Y -Y +Z -Z), not " + std::to_string(pictures.size()));
    if (pictures.empty()) throw UsageError("a volume takes one picture per slice");
    const auto output = args.Value("out");
    if (!output) throw UsageError("-o names the DDS file to write");
    const int32_t mips = args.Integer("mips", 0, 0, 64);
    const FilterOptions filter = FilterOptionsFrom(args);
    for (const std::string &name : pictures)
        if (PathKey(name) == PathKey(*output)) throw UsageError("-o names a picture: the output would replace '" + name + "'");
    if (IsPictureExtension(Extension(*output)))
        throw UsageError("assemble writes DDS files; a '" + Extension(*output) + "' file cannot hold a " + kind +
                         " (name the output .dds)");
    Codec &codec = context.Plugin();
    RefuseExisting(*output, args);

    Image texture;
    texture.textureType = kind == "cube" ? kTextureCube : kTextureVolume;
    texture.depth = int32_t(pictures.size());
    if (!SizeFromHeaders(texture, pictures, codec)) return kExitFileFailed;
    try {
        CheckAssembledSize(texture, mips, kind);
    } catch (const Failure &e) {
        ReportFailure(*output, e.what());
        return kExitFileFailed;
    }
    if (!DecodeSlices(context, texture, pictures, codec)) return kExitFileFailed;
    try {
        BuildMipChain(texture, mips, filter);
        WriteOutput(*output, WriteDds(texture), args);
    } catch (const Failure &e) {
        ReportFailure(*output, e.what());
        return kExitFileFailed;
    }
    Say(context, "writing " + *output + " (" + texture.ShapeText() + ", uncompressed 32-bit BGRA)");
    return kExitOk;
}

// --- formats ------------------------------------------------------------

int Formats(Context &context, const Arguments &args) {
    if (!args.positional.empty()) throw UsageError("formats takes no files");
    Codec &codec = context.Plugin();
    const FormatList formats = ListFormats(codec);
    std::printf("%-7s %-11s %-7s %s\n", "FourCC", "bits/pixel", "encode", "description");
    for (uint32_t fourCC : formats.registered) {
        const std::string name = FourCCText(fourCC);
        const auto bpp = codec.BitsPerPixel(fourCC);
        const bool encodable = std::find(formats.encodable.begin(), formats.encodable.end(), fourCC) != formats.encodable.end();
        std::printf("%-7s %-11s %-7s %s\n", name.c_str(), bpp ? Number(*bpp).c_str() : "none", encodable ? "yes" : "no",
                    Description(name));
    }
    std::printf("\n%zu formats registered by the plug-in; bits per pixel as its BitsPerPixel query answers "
                "(it gives none for the alpha-only formats).\n",
                formats.registered.size());
    return kExitOk;
}

// --- settings -----------------------------------------------------------

// Applies checked option text to the record: the plug-in reads it while encoding an empty texture.
void ApplyToRecord(Codec &codec, CompressParams *record, const std::string &text) {
    Image empty;
    empty.width = empty.height = 1;
    codec.Encode(empty, record, text, {});
}

int Settings(Context &context, const Arguments &args) {
    if (!args.positional.empty()) throw UsageError("settings takes no files (did you mean --set TEXT?)");
    if (int(args.Has("set")) + int(args.Has("window")) + int(args.Has("reset")) > 1)
        throw UsageError("give one of --set, --reset and --window");
    Codec &codec = context.Plugin();
    CompressParams *current = codec.CurrentParams();
    if (!current) {
        std::fprintf(stderr, "grayconv: the plug-in hands out no parameter record\n");
        return kExitFileFailed;
    }
    const char *stored = "(the plug-in stores them when grayconv unloads it)";
    if (auto text = args.Value("set")) {
        const FormatList formats = ListFormats(codec);
        const std::string checked = CheckOptionText(*text, formats);
        if (checked.empty()) throw UsageError(SpellOptionKeywords("--set wants option text such as \"{example}\""));
        const CompressParams before = *current;
        ApplyToRecord(codec, current, checked);
        if (std::find(formats.encodable.begin(), formats.encodable.end(), current->dwFourCC) == formats.encodable.end()) {
            // The stored format is one the plug-in cannot encode: keeping it would help nobody.
            *current = before;
            std::fprintf(stderr, "grayconv: settings not changed: the plug-in cannot encode '%s' (add %s)\n",
                         FourCCText(current->dwFourCC).c_str(), SpellOptionKeywords("{fourcc}").c_str());
            return kExitFileFailed;
        }
        std::printf("%s\n%s\n", ParamsText(*current).c_str(), stored);
        return kExitOk;
    }
    if (args.Has("reset")) {
        *current = grayscale::DefaultCompressParams;
        std::printf("%s\n%s\n", ParamsText(*current).c_str(), stored);
        return kExitOk;
    }
    if (args.Has("window")) {
        std::string why;
        switch (codec.RunSettingsWindow(why)) {
        case Codec::WindowResult::Unavailable:
            std::fprintf(stderr, "grayconv: no settings window: %s\n", why.c_str());
            return kExitFileFailed;
        case Codec::WindowResult::Cancelled: std::printf("cancelled; unchanged: "); break;
        case Codec::WindowResult::Stored: std::printf("stored (the plug-in saves them when grayconv unloads it): "); break;
        }
    }
    std::printf("%s\n", ParamsText(*current).c_str());
    return kExitOk;
}

// --- the command table --------------------------------------------------

struct Command {
    const char *name;
    const char *usage;
    const char *summary;
    std::vector<OptionDef> options;
    const char *details;
    int (*run)(Context &, const Arguments &);
};

const std::vector<Command> &Commands() {
    static const std::vector<Command> commands = {
        {"encode", "encode IN... [-o OUT | --out-dir DIR] [options]",
         "pack pictures (DDS, PNG, JPEG, BMP, TIFF, GIF, ICO, TGA) into DDS files of the plug-in's formats",
         {kOut, kOutDir, kEncodeFileType,
          {"format", 'f', "FOURCC", "the format to produce, in any case (grayconv formats lists them)"},
          {"red", 0, "R", "weight of red, 0 to 1"},
          {"green", 0, "G", "weight of green, 0 to 1"},
          {"blue", 0, "B", "weight of blue, 0 to 1"},
          {"options", 0, "TEXT", "option text for the plug-in (after the flags above), checked like settings --set"},
          {"mips", 'm', "N", "levels of the chain built first (default 0: the full chain)"},
          {"width", 'w', "N", "resize to N pixels wide first (the height stays unless -h)"},
          {"height", 'h', "N", "resize to N pixels high first (the width stays unless -w)", "help"},
          {"dither", 0, "[fs|ordered]", "dither the 1-, 2- and 4-bit gray: Floyd-Steinberg (default) or ordered 8 x 8"},
          {"dither-alpha", 0, nullptr, "dither the 1-, 2- and 4-bit alpha too (with --dither)"},
          {"round", 0, nullptr, "the 1-, 2- and 4-bit gray at the level nearest to the plug-in's G8 gray (no dots)"},
          kFilterOption, kSrgbOption, kSepAlphaOption, kWrapOption, kMirrorOption, kCoverageOption,
          {"background", 0, "RRGGBB", "composite pictures with alpha over this colour (for formats without alpha)"},
          kJobs, kRecursive, kFileList, kShard, kOverwrite, kQuiet, kNologo, kHelpQ},
         "Outputs are named after the inputs (a.png gives a.dds), beside them unless -o or\n"
         "--out-dir names a folder. Patterns (\"*.png\", quoted) are expanded by grayconv.\n"
         "The flags become option text for the plug-in (\"{example}\"); every\n"
         "keyword and value is checked before any file is read. They apply to a copy of its\n"
         "current parameters, so they never change the persisted settings. Without -f the\n"
         "persisted settings decide the format.\n"
         "The weights apply to the stored (gamma-encoded) values, and the plug-in divides by\n"
         "their sum. Results are truncated, so the default weights turn a neutral gray v into\n"
         "v - 1 in every format but G8 and AG8. A DDS input keeps its own levels\n"
         "(-m and -keepcoverage are ignored).\n"
         "--dither asks the plug-in for its G8 gray (same weights), spreads what the few levels\n"
         "of G1, G2, G4 and the gray of AG1, AG2, AG4 miss by over the neighbours, and lets the\n"
         "plug-in pack the chosen levels. Floyd-Steinberg (serpentine) is the smoother; ordered\n"
         "(8 x 8 Bayer) repeats every 8 pixels, so a texture still tiles and a small edit stays\n"
         "local. Every mip level is dithered from its own gray. Alpha is truncated as usual (clean\n"
         "mask edges) unless --dither-alpha is given, which also covers A1, A2 and A4.\n"
         "The chain and -w/-h use the filter of -if (default lanczos), every source pixel counted at\n"
         "odd sizes; pictures with alpha are filtered weighted by it (no halos) unless -sepalpha.\n"
         "Pictures with 16-bit samples are narrowed to their high byte; a GIF gives its first frame.\n",
         Encode},
        {"decode", "decode IN... [-o OUT | --out-dir DIR] [--level N --face N] | decode IN --sheet OUT.png",
         "unpack DDS files of the plug-in's formats into PNG, TIFF, BMP or uncompressed DDS",
         {kOut, kOutDir, kFileType,
          {"level", 0, "N", "the level written to a picture (default 0)"},
          {"face", 0, "N", "the face or slice written to a picture (default 0)"},
          {"sheet", 0, "PNG", "instead, one labelled picture of every level and face (alpha over a checkerboard)"},
          kJobs, kRecursive, kFileList, kShard, kOverwrite, kQuiet, kNologo, kHelp},
         "The output type comes from -ft, else from the name given with -o, else PNG. A PNG,\n"
         "TIFF or BMP gets one level of one face in the smallest layout that holds the decoded\n"
         "pixels exactly: 8-bit gray for the G formats, 16-bit gray for G16, gray + alpha for\n"
         "the AG and A formats in a PNG (RGBA in a TIFF; a BMP holds neither alpha nor 16\n"
         "bits). A .dds gets every level and face as uncompressed DDS (32-bit BGRA, or\n"
         "16-bit luminance for G16).\n",
         Decode},
        {"info", "info FILE...", "describe files from their headers (no pixel is decoded)",
         {kJobs, kRecursive, kFileList, kShard, kNologo, kHelp},
         "Bits per pixel of a packed file are the plug-in's BitsPerPixel answer; of other\n"
         "files, those of the texture grayconv reads them into.\n",
         Info},
        {"assemble", "assemble cube PX NX PY NY PZ NZ -o CUBE.dds | assemble volume S0 S1... -o VOL.dds",
         "build a cube map or a volume from pictures, as uncompressed DDS for encode",
         {{"out", 'o', "FILE", "the DDS file to write"},
          {"mips", 'm', "N", "levels of the chain (default 0: the full chain)"},
          kFilterOption, kSrgbOption, kSepAlphaOption, kWrapOption, kMirrorOption,
          kOverwrite, kQuiet, kNologo, kHelp},
         "The pictures (any kind encode reads, one level; 16-bit samples are narrowed) must\n"
         "share one size; cube faces are square and come in the order +X -X +Y -Y +Z -Z. A\n"
         "volume's slices halve in number from level to level, as its width and height do.\n",
         Assemble},
        {"formats", "formats", "list the plug-in's formats", {kNologo, kHelp},
         "The formats the plug-in registered, with its BitsPerPixel answer and whether it\n"
         "encodes into each (tried on a one-pixel texture).\n",
         Formats},
        {"settings", "settings [--set TEXT | --reset | --window]", "show or change the plug-in's persisted parameters",
         {{"set", 0, "TEXT", "apply option text (\"{example}\") to the persisted parameters"},
          {"reset", 0, nullptr, "store the plug-in's defaults (G8, red 0.3086, green 0.6094, blue 0.082)"},
          {"window", 0, nullptr, "edit them on the plug-in's parameters page (needs a display)"},
          kNologo, kHelp},
         "The plug-in stores its parameters when it is unloaded, at the end of the run. --set\n"
         "accepts {keywords},\n"
         "each with a value, and refuses anything else before changing anything.\n",
         Settings},
        {"demo", "demo [IMAGE] [--out-dir DIR]",
         "encode a test chart (or IMAGE) into every format, decode it back, compare",
         {{"out-dir", 0, "DIR", "where the results go (default demo-output)"}, kQuiet, kNologo, kHelp},
         "Writes every packed result (.dds), its decoded level 0 (.png) and contact-sheet.png\n"
         "into the folder, replacing earlier results, and prints a table. PSNR compares the\n"
         "gray channel with the plug-in's own G8 result and alpha with its A8 result.\n",
         RunDemo},
    };
    return commands;
}

void PrintCommandHelp(const Command &c) {
    const std::string help = std::string("usage: grayconv ") + c.usage + "\n\n" + c.summary + ".\n\n" +
                             OptionsHelp(c.options) + "\n" + c.details;
    std::fputs(SpellOptionKeywords(help).c_str(), stdout);
}

void PrintHelp() {
    std::printf("usage: grayconv COMMAND [options] [files]\n\n"
                "Converts image files through the Grayscale plug-in (Grayscale.dll beside grayconv.exe).\n\n");
    for (const Command &c : Commands()) std::printf("  %-9s %s\n", c.name, c.summary);
    std::printf("\n  grayconv help COMMAND      options of a command (also COMMAND --help, -? or -h)\n"
                "  grayconv --version         the plug-in's version and about text\n\n"
                "Options may come before or after the files; -- ends them. Exit codes: 0 success,\n"
                "1 some file failed, 2 usage error (nothing was converted).\n");
}

int Version(Context &context) {
    std::printf("grayconv %d.%d\n", GS_VERSION_MAJOR, GS_VERSION_MINOR);
    Codec &codec = context.Plugin();
    std::string about = codec.AboutText();
    for (size_t at; (at = about.find('\r')) != std::string::npos;) about.erase(at, 1);
    std::printf("%s\n\n%s\n", codec.VersionText().c_str(), about.c_str());
    return kExitOk;
}

const Command *FindCommand(const std::string &name) {
    for (const Command &c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

int RunCommand(const std::vector<std::string> &args, const std::function<std::unique_ptr<Codec>()> &openCodec) {
    Context context(openCodec);
    const Command *command = nullptr;
    try {
        if (args.empty()) {
            PrintHelp();
            return kExitUsage;
        }
        const std::string &first = args[0];
        if (first == "--help" || first == "-h" || first == "-?" || first == "help") {
            if (args.size() > 1) {
                if (const Command *c = FindCommand(args[1])) {
                    PrintCommandHelp(*c);
                    return kExitOk;
                }
            }
            PrintHelp();
            return kExitOk;
        }
        if (first == "--version") return Version(context);
        command = FindCommand(first);
        if (!command) throw UsageError("unknown command '" + first + "'");
        const Arguments parsed = ParseArguments({args.begin() + 1, args.end()}, command->options);
        if (parsed.Has("help")) {
            PrintCommandHelp(*command);
            return kExitOk;
        }
        context.quiet = parsed.Offers("quiet") && parsed.Has("quiet");
        return command->run(context, parsed);
    } catch (const UsageError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "grayconv%s%s: %s\n(grayconv %s--help shows the options)\n", command ? " " : "",
                     command ? command->name : "", Printable(e.what()).c_str(),
                     command ? (std::string(command->name) + " ").c_str() : "");
        return kExitUsage;
    } catch (const std::exception &e) {
        if (Interrupted()) return kExitFileFailed; // what the interrupt cut short
        std::fflush(stdout);
        std::fprintf(stderr, "grayconv: %s\n", Printable(e.what()).c_str());
        return kExitFileFailed;
    }
}

} // namespace

int RunGrayconv(const std::vector<std::string> &args, const std::function<std::unique_ptr<Codec>()> &openCodec) {
    WatchInterrupts();
    const int exitCode = RunCommand(args, openCodec); // the plug-in unloaded, its settings stored
    if (!Interrupted()) return exitCode;
    std::fflush(stdout);
    std::fputs("grayconv: interrupted; no partly written output is left\n", stderr);
    std::fflush(stderr);
    return Interrupted();
}

} // namespace grayconv
