/*
 * Builds a cube map or a volume out of separate picture files and writes it as an uncompressed DDS
 * file. Assemble settles the command line first, then takes the size from the picture headers,
 * works out what the finished chain would occupy, and only then decodes. The texture image carries
 * the state between the steps: type and depth come from the arguments, width and height from
 * SizeFromHeaders, level 0 from DecodeSlices and the rest from BuildMipChain. Each step reads what
 * the one before it filled in, so their order matters.
 */
#include "commands/assemble.h"

#include "commands/chain_options.h"
#include "commands/exit_codes.h"
#include "commands/file_facts.h"
#include "commands/loading.h"
#include "commands/outputs.h"
#include "commands/paths.h"
#include "formats/dds.h"
#include "formats/file_kind.h"
#include "pictures/mips.h"
#include "services/platform.h"

namespace grayconv {

namespace {

// A face or slice as the header of its picture gives it (size only), or as decoded.
void CheckSlice(const Image &picture, const Image &texture, bool first) {
    // Runs once on the header's shape and again on the decoded picture. DecodeSlices takes only
    // levels[0][0], so a picture with several levels, or one that is itself a cube or a volume, is
    // refused here.
    if (picture.channelFormat == ChannelPacked || picture.textureType != kTexture2D || picture.LevelCount() != 1)
        throw Failure("not an 8-bit picture of one level (" + picture.ShapeText() + ")");
    // The first picture has nothing to be compared with and sets the size for the rest; only a
    // cube asks more of it.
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
        // ReadFileFacts wants somewhere to put the file size; only the shape is used here.
        uint64_t fileSize = 0;
        try {
            const Image shape = ReadFileFacts(pictures[i], codec, fileSize).shape;
            CheckSlice(shape, texture, i == 0);
            // After the first picture this changes nothing, because CheckSlice has just required
            // the same width and height.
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
    // The copy is cheap, as the texture has no surfaces yet when Assemble calls this.
    Image shape = texture;
    shape.levels.resize(size_t(ChainLength(shape.textureType, shape.width, shape.height, shape.depth, mips)));
    for (int32_t i = 0; i < shape.LevelCount(); ++i)
        shape.levels[size_t(i)].assign(size_t(FacesAt(shape.textureType, shape.depth, i)),
                                       Surface{MipSize(shape.width, i), MipSize(shape.height, i), {}});
    // At 32 bits a pixel, level 0 of a 1024 x 1024 cube alone takes 6 x 1024 x 1024 x 4 = 25165824
    // bytes, and the smaller levels come on top. An empty result stands for a total beyond 64
    // bits, so it is tested before the value is read.
    const std::optional<uint64_t> bytes = ShapeBytes(shape, 32);
    if (!bytes || *bytes > kMaxPixelBytes)
        throw Failure("the " + kind + " (" + shape.ShapeText() + ") needs " +
                      (bytes ? ByteCountText(*bytes) : std::string("more than 2^64 bytes")) +
                      ", more than the pixel memory limit of " + ByteCountText(kMaxPixelBytes));
}

// Level 0 of the texture, the pictures decoded one after the other. Reports
// the first that fails; false then.
bool DecodeSlices(Context &context, Image &texture, const std::vector<std::string> &pictures, Codec &codec) {
    // One level without surfaces; the loop appends them in the order of the arguments, which is
    // therefore the order of the faces or slices.
    texture.levels.assign(1, {});
    for (const std::string &name : pictures) {
        try {
            Say(context, "reading " + name);
            Image picture = LoadImageFile(ReadInput(name), name, codec);
            // Has to come before CheckSlice, which refuses packed channels, and before the surface
            // is moved into a level that must hold one format.
            NarrowToBgra8(picture);
            // The decoded picture is checked again because the size so far rests on the header
            // alone. It passes false even for the first picture, since the texture's size is
            // already known.
            CheckSlice(picture, texture, false);
            // One picture with alpha is enough to mark the whole texture; nothing sets it back.
            if (picture.dataType == WithAlpha) texture.dataType = WithAlpha;
            texture.levels[0].push_back(std::move(picture.levels[0][0]));
        } catch (const Failure &e) {
            ReportFailure(name, e.what());
            return false;
        }
    }
    return true;
}
} // namespace

int Assemble(Context &context, const Arguments &args) {
    const std::vector<std::string> &names = args.positional;
    // With no arguments the kind is empty and the next line refuses it, so names.begin() + 1 below
    // is reached only when there is a first name.
    const std::string kind = names.empty() ? "" : names[0];
    if (kind != "cube" && kind != "volume") throw UsageError("assemble makes a cube or a volume, not '" + kind + "'");
    const std::vector<std::string> pictures(names.begin() + 1, names.end());
    if (kind == "cube" && pictures.size() != 6)
        throw UsageError("a cube takes six pictures (+X -X +Y -Y +Z -Z), not " + std::to_string(pictures.size()));
    if (pictures.empty()) throw UsageError("a volume takes one picture per slice");
    const auto output = args.Value(Opt::Out);
    if (!output) throw UsageError("-o names the DDS file to write");
    const int32_t mips = args.Integer(Opt::Mips, 0, 0, 64);
    const FilterOptions filter = FilterOptionsFrom(args);
    // Compared by PathKey rather than by the text as typed, and before anything is read or
    // written.
    for (const std::string &name : pictures)
        if (PathKey(name) == PathKey(*output)) throw UsageError("-o names a picture: the output would replace '" + name + "'");
    if (IsPictureExtension(Extension(*output)))
        throw UsageError("assemble writes DDS files; a '" + Extension(*output) + "' file cannot hold a " + kind +
                         " (name the output .dds)");
    // Loads the plug-in on first use, so the usage errors above are thrown without it.
    Codec &codec = context.Plugin();
    RefuseExisting(*output, args);

    Image texture;
    texture.textureType = kind == "cube" ? kTextureCube : kTextureVolume;
    texture.depth = int32_t(pictures.size());
    if (!SizeFromHeaders(texture, pictures, codec)) return kExitFileFailed;
    // A chain that is too large is the fault of no single picture, so it is reported under the
    // output's name.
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
    // Said after WriteOutput has returned, so a failed write leaves only its failure message.
    Say(context, "writing " + *output + " (" + texture.ShapeText() + ", uncompressed 32-bit BGRA)");
    return kExitOk;
}

} // namespace grayconv
