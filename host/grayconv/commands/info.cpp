/*
 * Describes each input in a short block of text. RunBatch calls the lambda with an input and its
 * log; the lambda gets the facts through ReadFileFacts and adds the block to the log's output
 * instead of printing it.
 */
#include "commands/info.h"

#include "commands/batch.h"
#include "commands/file_facts.h"
#include "commands/inputs.h"
#include "pictures/image.h"

#include <cstdio>

namespace grayconv {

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
            // Changes only the text shown; the byte total below still uses the bits per pixel from
            // the facts.
            bits = bpp ? Number(*bpp) + " (the plug-in's answer)" : "none (the plug-in's query gives none)";
        }
        const std::optional<uint64_t> pixelBytes = ShapeBytes(image, facts.bitsPerPixel);
        // depth counts slices in a volume and faces in other textures, so its label follows the
        // type.
        const char *faces = image.textureType == kTextureVolume ? "slices" : "faces";
        char text[1024];
        std::snprintf(text, sizeof text,
                      "\n  format      %s\n  size        %u x %u\n  levels      %d\n  %-11s %d\n"
                      "  bits/pixel  %s\n  bytes       %s of pixels, file %s\n",
                      facts.format.c_str(), image.width, image.height, image.LevelCount(), faces, image.depth,
                      bits.c_str(), pixelBytes ? ByteCountText(*pixelBytes).c_str() : "more than 2^64 bytes",
                      ByteCountText(fileSize).c_str());
        // The path is joined outside the fixed buffer, so a long one is not cut off by snprintf's
        // limit.
        log.out += input.path + text;
    });
}

} // namespace grayconv
