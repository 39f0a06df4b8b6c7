/*
 * Turns a path into bytes, and bytes into the host's Image. ReadInput refuses missing paths and
 * folders before it reads; LoadImageFile then takes the file's kind from the bytes and the name
 * and picks a reader. DDS is split once more: BC1 to BC3 go to the platform's decoder, the rest to
 * ReadDds.
 */
#include "commands/loading.h"

#include "commands/context.h"
#include "commands/paths.h"
#include "formats/dds.h"
#include "formats/file_kind.h"
#include "formats/tga.h"
#include "services/platform.h"

namespace grayconv {

std::vector<uint8_t> ReadInput(const std::string &path, uint64_t *fileSize, size_t maxBytes) {
    switch (KindOf(path)) {
    case PathKind::Missing: throw Failure("no such file");
    case PathKind::Folder:
        throw Failure("a folder, not a file (a pattern such as \"" + JoinPath(path, "*.png") +
                      "\" converts the files in it; -r searches its subfolders too)");
    default: break;
    }
    // Room for the pixels plus a header: anything larger could not be converted anyway.
    const uint64_t limit = kMaxPixelBytes + (uint64_t(1) << 20);
    // Filled whether or not the caller asked for it, and handed on only once the read has
    // returned.
    uint64_t size = 0;
    std::vector<uint8_t> bytes = ReadFileStart(path, maxBytes, fileSize ? UINT64_MAX : limit, size);
    if (fileSize) *fileSize = size;
    return bytes;
}

namespace {
Image DecodeImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec) {
    if (bytes.empty()) throw Failure("empty file");
    switch (const FileKind kind = SniffFileKind(bytes, name)) {
    case FileKind::Dds: {
        // The name is empty for BC4 and BC5 too, which ReadDds unpacks itself; given BC1 to BC3,
        // ReadDds would throw.
        if (DdsBlockCompression(bytes).empty()) return ReadDds(bytes, codec.Formats());
        // The header's checks before the platform's decoder sees the file.
        Image shape = ReadDdsShape(bytes, codec.Formats(), bytes.size());
        // A cube map or volume hands over its checked shape, whose surfaces have sizes but no
        // pixels yet.
        return shape.textureType == kTexture2D ? DecodePicture(bytes, kind) : DecodeDdsFaces(bytes, std::move(shape));
    }
    case FileKind::Tga: return ReadTga(bytes);
    case FileKind::Unknown: throw Failure("not a file grayconv reads (unknown signature); " + std::string(kReadKinds));
    default: return DecodePicture(bytes, kind);
    }
}
} // namespace

Image LoadImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec) {
    Image image = DecodeImageFile(bytes, name, codec);
    StopIfInterrupted();
    return image;
}

} // namespace grayconv
