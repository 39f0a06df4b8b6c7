// Picture files other than DDS: which kind a file is, the size its header
// claims (read before any decoder runs, so the memory check comes first) and
// the output kinds by name.
#pragma once

#include "pictures/image.h"

#include <optional>
#include <string>
#include <vector>

namespace grayconv {

enum class FileKind { Dds, Png, Jpeg, Bmp, Tiff, Gif, Ico, Tga, Unknown };
// By signature; TGA, which has none, by the name's extension.
FileKind SniffFileKind(const std::vector<uint8_t> &file, const std::string &name);
const char *FileKindName(FileKind kind); // "PNG"

struct PictureSize {
    uint32_t width = 0, height = 0;
    bool sixteenBits = false; // samples wider than 8 bits: read into Bgra16
};
// The size in the header of a PNG, JPEG, GIF, BMP or TGA file; nullopt for the
// kinds whose size only the platform's decoder tells. Throws Failure when the
// header is damaged.
std::optional<PictureSize> PictureHeaderSize(const std::vector<uint8_t> &file, FileKind kind);

enum class OutputKind { Dds, Png, Tiff, Bmp };
// ".dds", ".png", ".tif", ".tiff", ".bmp" (any case); nullopt for others.
std::optional<OutputKind> OutputKindFromExtension(const std::string &extension);
const char *OutputKindName(OutputKind kind);
const char *OutputExtension(OutputKind kind); // ".png"
// Whether the extension names a picture kind that grayconv reads or writes (not DDS).
bool IsPictureExtension(const std::string &extension);

} // namespace grayconv
