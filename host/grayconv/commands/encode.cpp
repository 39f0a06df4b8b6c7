#include "commands/encode.h"

#include "commands/batch.h"
#include "commands/chain_options.h"
#include "commands/file_facts.h"
#include "commands/inputs.h"
#include "commands/loading.h"
#include "commands/option_check.h"
#include "commands/outputs.h"
#include "commands/paths.h"
#include "formats/dds.h"
#include "formats/file_kind.h"
#include "pictures/coverage.h"
#include "pictures/flatten.h"
#include "pictures/mips.h"
#include "pictures/packed_formats.h"
#include "settings/compress_params.h"

namespace grayconv {

namespace {

// A flag's value as one token of option text: no separators in it.
std::string Token(const Arguments &args, Opt option) {
    const std::string value = *args.Value(option);
    if (value.empty() || value.find_first_of(" '=") != std::string::npos)
        throw UsageError(std::string("--") + OptionName(option) + " wants one word, not '" + value + "'");
    return value;
}

// The flags and --options as checked option text for the plug-in.
std::string EncodeOptionText(const Arguments &args, const FormatList &formats) {
    static const struct {
        Opt flag;
        float CompressParams::*weight;
    } kWeightFlags[] = {{Opt::Red, &CompressParams::fWeightingRed},
                        {Opt::Green, &CompressParams::fWeightingGreen},
                        {Opt::Blue, &CompressParams::fWeightingBlue}};
    std::string text;
    if (args.Has(Opt::Format)) text += FourCCOptionText(Token(args, Opt::Format));
    for (const auto &w : kWeightFlags)
        if (args.Has(w.flag)) text += " " + WeightOptionText(w.weight, Token(args, w.flag));
    if (auto options = args.Value(Opt::Options)) text += " " + *options;
    return CheckOptionText(text, formats);
}

// Packed data has only a DDS form: a picture type for encode's output is a mistake.
void RefusePictureOutput(const Arguments &args) {
    const auto ft = args.Value(Opt::FileType);
    const std::string type = ft ? *ft : Extension(args.Value(Opt::Out).value_or(""));
    const auto kind = OutputKindFromExtension(type);
    if (ft ? kind != OutputKind::Dds : IsPictureExtension(type))
        throw UsageError("encode writes packed DDS files; a '" + type +
                         "' file cannot hold packed data (name the output .dds; decode writes PNG, TIFF and BMP)");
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
    work.mips = args.Integer(Opt::Mips, 0, 0, 64);
    work.width = args.Integer(Opt::Width, 0, 1, 1 << 16);
    work.height = args.Integer(Opt::Height, 0, 1, 1 << 16);
    work.round = args.Has(Opt::Round);
    work.ditherAlpha = args.Has(Opt::DitherAlpha);
    if (work.round && args.Has(Opt::Dither)) throw UsageError("give one of --round and --dither");
    work.dither = args.Has(Opt::Dither) || work.round;
    if (work.ditherAlpha && !args.Has(Opt::Dither))
        throw UsageError("--dither-alpha goes with --dither, which chooses the filter");
    work.method = work.round                             ? DitherMethod::Nearest
                  : args.Value(Opt::Dither) == "ordered" ? DitherMethod::Ordered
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
    const PackedFormat *format = FindPackedFormat(fourCC);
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
    if (args.Has(Opt::Mips)) given.push_back("-m");
    if (work.coverage) given.push_back("-keepcoverage");
    // -w/-h still resize with the filter's flags.
    if (!work.width && !work.height)
        for (const Opt flag : {Opt::Filter, Opt::Srgb, Opt::SepAlpha, Opt::Wrap, Opt::Mirror})
            if (args.Has(flag)) given.push_back(std::string("-") + OptionName(flag));
    std::string list;
    for (size_t i = 0; i < given.size(); ++i)
        list += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
    return list;
}

// -w/-h, then the chain.
void ShapeLevels(Image &source, const EncodeWork &work, bool buildsChain, const std::string &name,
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
    if (buildsChain) {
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
} // namespace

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
        std::vector<uint8_t> bytes = ReadInput(input.path);
        CheckSizeFromHeader(bytes, input.path, work, codec);
        Image source = LoadImageFile(bytes, input.path, codec);
        const bool buildsChain = BuildsChain(bytes);
        std::vector<uint8_t>().swap(bytes); // the file's bytes are not needed past here: free them before the chain
        if (source.channelFormat == ChannelPacked)
            throw Failure("already packed as '" + FourCCText(source.fourCC) + "'; decode it first");
        NarrowToBgra8(source); // the plug-in encodes from 8-bit channels
        if (work.background && source.dataType == WithAlpha) Flatten(source, *work.background);
        const bool seeThrough = SeeThrough(source);
        if (!codec.CanEncodeFrom(source)) throw Failure("the plug-in cannot encode from this source");
        const std::string output = OutputFor(input, args, ".dds");
        RefuseExisting(output, args);
        ShapeLevels(source, work, buildsChain, input.path, args, log);
        ParamsCopy params(persisted);
        Converted packed = work.dither ? codec.EncodeDithered(std::move(source), params.Record(), optionText,
                                                              work.method, work.ditherAlpha, progress)
                                       : codec.Encode(std::move(source), params.Record(), optionText, progress);
        source = Image();
        if (work.dither && !FieldsToDither(packed.image.fourCC, work.ditherAlpha).Any())
            log.Note(input.path, "nothing in " + FourCCText(packed.image.fourCC) +
                                     (work.round ? " to round" : " to dither") +
                                     (FieldsToDither(packed.image.fourCC, true).Any() ? " (--dither-alpha dithers its alpha)" : "") +
                                     "; encoded as usual");
        const PackedFormat *format = FindPackedFormat(packed.image.fourCC);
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

} // namespace grayconv
