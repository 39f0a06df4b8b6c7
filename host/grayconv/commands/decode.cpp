/*
 * Turns packed DDS files into one picture each, an uncompressed DDS each, or a single labelled
 * sheet. Decode settles the options first, so that a usage error among them comes before the
 * plug-in is loaded, and then gives RunBatch a function to run on an input. That function checks
 * the header, reads the rest, decodes through the codec and writes. The output kind, level and
 * face are chosen once and hold for the whole batch.
 */
#include "commands/decode.h"

#include "commands/batch.h"
#include "commands/file_facts.h"
#include "commands/inputs.h"
#include "commands/loading.h"
#include "commands/outputs.h"
#include "commands/paths.h"
#include "formats/dds.h"
#include "formats/file_kind.h"
#include "pictures/contact_sheet.h"
#include "pictures/pixel_layout.h"
#include "services/platform.h"

#include <cstdint>

namespace grayconv {

namespace {
// The output type of decode: -ft, else the extension of -o naming a file, else PNG.
OutputKind DecodeOutputKind(const Arguments &args) {
    // An explicit type wins over the name in -o, and a wrong one is an error, not a reason to look
    // further. OutputKindFromExtension gets a bare png here but a dotted .png from Extension
    // below, so it has to accept both.
    if (auto ft = args.Value(Opt::FileType)) {
        if (auto kind = OutputKindFromExtension(*ft)) return *kind;
        throw UsageError("-ft wants dds, png, tif, tiff or bmp, not '" + *ft + "'");
    }
    // A folder says nothing about the type, so -o out/ ends at PNG, while a file name with another
    // extension is refused instead of guessed at.
    if (auto out = args.Value(Opt::Out); out && !NamesFolder(*out)) {
        if (auto kind = OutputKindFromExtension(Extension(*out))) return *kind;
        throw UsageError("cannot tell the output type of '" + *out +
                         "': name it .dds, .png, .tif, .tiff or .bmp, or give -ft");
    }
    return OutputKind::Png;
}
} // namespace

int Decode(Context &context, const Arguments &args) {
    std::vector<Input> inputs = CollectInputs(args);
    CheckOutputOptions(args, inputs.size());
    const OutputKind kind = DecodeOutputKind(args);
    // Needs the extension of the outputs, so the kind must be settled before this call.
    inputs = RefuseSharedOutputs(std::move(inputs), args, OutputExtension(kind));
    // The limit of 64 is only a first check on the number; whether a file has the level is tested
    // after it is decoded.
    const int32_t wantLevel = args.Integer(Opt::Level, 0, 0, 64);
    const int32_t wantFace = args.Integer(Opt::Face, 0, 0, INT32_MAX);
    const auto sheet = args.Value(Opt::Sheet);
    if (sheet && inputs.size() != 1) throw UsageError("--sheet draws the levels of one texture; give one input");
    if (sheet && (args.Has(Opt::Out) || args.Has(Opt::OutDir)))
        throw UsageError("--sheet names its own output; give it without -o and --out-dir");
    if (sheet && Extension(*sheet) != ".png") throw UsageError("--sheet writes a PNG: name it .png, not '" + *sheet + "'");
    Codec &codec = context.Plugin();
    // The function holds the locals by reference, so RunBatch must be done with it before it
    // returns.
    return RunBatch(context, args, inputs, [&](const Input &input, FileLog &log, const ProgressFn &) {
        log.Say("reading " + input.path);
        uint64_t fileSize = 0;
        // Asks for the first kHeaderBytes only, while fileSize receives the size of the whole
        // file. The checks up to the full read below work on this part.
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
        // A file that fitted into the first read is complete already and is not read again.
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
        // Asked before decoding, so an output that may not be replaced does not cost a decode.
        RefuseExisting(output, args);
        Image decoded = codec.Decode(packed).image;
        std::vector<uint8_t> file;
        std::string what;
        if (kind == OutputKind::Dds) {
            file = WriteDds(decoded);
            what = decoded.ShapeText();
        } else {
            // The level has to be tested first, because the second test uses it as an index. With
            // 3 levels, --level 2 is the last one accepted and --level 3 is reported as missing.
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

} // namespace grayconv
