/*
 * Works out a file's shape, format text and bits per pixel without decoding pixels. ReadFacts
 * follows one of two paths: a DDS without block compression takes everything from ReadDdsShape,
 * while other files are sized from their picture header, or by DescribePicture when
 * PictureHeaderSize has no answer. ReadFileFacts runs it on the start of a file and, if that
 * fails, on the whole file. ShapeBytes then totals the sizes held in such a shape.
 */
#include "commands/file_facts.h"

#include "commands/loading.h"
#include "formats/dds.h"
#include "formats/file_kind.h"
#include "formats/png.h"
#include "pictures/packed_formats.h"
#include "services/platform.h"

namespace grayconv {

FileFacts ReadFacts(const std::vector<uint8_t> &bytes, uint64_t fileSize, const std::string &name, Codec &codec) {
    FileFacts facts;
    const FileKind kind = SniffFileKind(bytes, name);
    if (kind == FileKind::Unknown) throw Failure("not a file grayconv reads (unknown signature); " + std::string(kReadKinds));
    const std::string block = kind == FileKind::Dds ? DdsBlockCompression(bytes) : "";
    if (kind == FileKind::Dds && block.empty()) {
        // The bytes may be just the start of the file, so its full size is passed separately.
        facts.shape = ReadDdsShape(bytes, codec.Formats(), fileSize);
        const Image &image = facts.shape;
        if (image.channelFormat == ChannelPacked) {
            facts.format = FourCCText(image.fourCC) + " (packed by the plug-in: " + DescribeFormat(image.fourCC) + ")";
            facts.bitsPerPixel = uint32_t(FindPackedFormat(image.fourCC)->BitsPerPixel());
        } else {
            const std::string blocks = DdsBlockName(bytes);
            // Four channels of 16 bits make 64, four of 8 bits make 32.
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
            // PNG defines colour types 0, 2, 3, 4 and 6; the empty strings at 1 and 5 keep the
            // index aligned. Type 6 at depth 8 gives ", 8-bit RGBA".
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
    // One level with one face, sized but without pixels, so that ShapeBytes can count it.
    facts.shape.levels = {{Surface{size.width, size.height, {}}}};
    if (!block.empty()) { // the faces or slices that are read, from the checked header
        facts.shape = ReadDdsShape(bytes, codec.Formats(), fileSize);
        // Only level 0 is read from a block-compressed DDS, so the other levels must not count
        // towards the shape or its bytes.
        facts.shape.levels.resize(1);
    }
    return facts;
}

FileFacts ReadFileFacts(const std::string &path, Codec &codec, uint64_t &fileSize) {
    std::vector<uint8_t> bytes = ReadInput(path, &fileSize, kHeaderBytes);
    try {
        return ReadFacts(bytes, fileSize, path, codec);
    } catch (const Failure &) {
        // When the first read already held the whole file, reading again would bring nothing new,
        // so the failure stands.
        if (bytes.size() == fileSize) throw;
        bytes = ReadInput(path);
        return ReadFacts(bytes, fileSize, path, codec);
    }
}

// Walks levels, then faces or slices. An empty result means the total does not fit 64 bits, which
// Info prints in words.
std::optional<uint64_t> ShapeBytes(const Image &shape, uint32_t bitsPerPixel) {
    std::optional<uint64_t> bytes = 0;
    for (const auto &faces : shape.levels)
        for (const Surface &s : faces) bytes = CheckedAdd(bytes, LevelBytes(s.width, s.height, bitsPerPixel));
    return bytes;
}

} // namespace grayconv
