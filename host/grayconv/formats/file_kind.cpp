/*
 * Works out what kind of picture a file holds, reads its size from the header without decoding
 * pixels, and maps file extensions to the kinds that can be written. SniffFileKind goes by leading
 * bytes and falls back on the name only for TGA. PictureHeaderSize takes the kind it is given
 * without checking the signature again, so the two belong together in that order. Truncated or
 * damaged headers end in a Failure, while a kind whose size is not read here gives an empty
 * result.
 */
#include "formats/file_kind.h"

#include "formats/png.h"

#include <cstring>

namespace grayconv {

namespace {
// Words are put together byte by byte, so neither the machine's byte order nor alignment matters:
// the bytes 34 12 (hex) read as 0x1234 here and as 0x3412 in BE16.
uint32_t LE16(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t BE16(const uint8_t *p) { return uint32_t(p[0] << 8 | p[1]); }
uint32_t LE32(const uint8_t *p) { return LE16(p) | LE16(p + 2) << 16; }

// ".png" for "PNG", "png" or ".Png".
std::string DotLower(const std::string &extension) {
    // An empty extension stays empty and gets no dot. Only ASCII letters are lowered, independent
    // of the locale.
    std::string ext = extension;
    if (!ext.empty() && ext[0] != '.') ext = "." + ext;
    for (char &c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

// The length is passed in because some signatures contain zero bytes, where strlen would stop
// early.
bool Starts(const std::vector<uint8_t> &file, const char *bytes, size_t n) {
    return file.size() >= n && std::memcmp(file.data(), bytes, n) == 0;
}

void Need(const std::vector<uint8_t> &file, size_t bytes, FileKind kind) {
    if (file.size() < bytes)
        throw Failure(std::string("unreadable ") + FileKindName(kind) + ": truncated inside the header");
}

// The first start-of-frame segment gives the size; markers before it are skipped by their lengths.
PictureSize JpegSize(const std::vector<uint8_t> &file) {
    // Starts after the two-byte start-of-image marker. The condition keeps the marker and its
    // length word inside the file.
    for (size_t at = 2; at + 4 <= file.size();) {
        if (file[at] != 0xFF) throw Failure("unreadable JPEG: no marker at byte " + std::to_string(at));
        const uint8_t marker = file[at + 1];
        // A marker may be preceded by extra FF fill bytes, so only one byte is skipped and the
        // next FF is tried as the start.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone, with no length word after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // After start of scan comes compressed data, which cannot be walked by segment lengths.
        if (marker == 0xD9 || marker == 0xDA) break;
        const size_t length = BE16(&file[at + 2]);
        // C4, C8 and CC lie in the frame range but mark Huffman tables, a reserved code and
        // arithmetic-coding conditions.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            Need(file, at + 9, FileKind::Jpeg);
            // The frame stores height before width, after the length word and a precision byte.
            return {BE16(&file[at + 7]), BE16(&file[at + 5]), false};
        }
        if (length < 2) throw Failure("unreadable JPEG: a segment of length " + std::to_string(length));
        // The length includes its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next marker at 20.
        at += 2 + length;
    }
    throw Failure("unreadable JPEG: no frame header before the image data");
}
} // namespace

// Signatures come before the name, so a PNG called x.tga is still a PNG. TGA has no leading
// signature to test.
FileKind SniffFileKind(const std::vector<uint8_t> &file, const std::string &name) {
    if (Starts(file, "DDS ", 4)) return FileKind::Dds;
    if (HasPngSignature(file)) return FileKind::Png;
    if (Starts(file, "\xFF\xD8\xFF", 3)) return FileKind::Jpeg;
    if (Starts(file, "BM", 2)) return FileKind::Bmp;
    if (Starts(file, "II*\0", 4) || Starts(file, "MM\0*", 4)) return FileKind::Tiff;
    if (Starts(file, "GIF87a", 6) || Starts(file, "GIF89a", 6)) return FileKind::Gif;
    if (Starts(file, "\0\0\1\0", 4)) return FileKind::Ico;
    const size_t dot = name.find_last_of('.');
    // A separator after the last dot means the dot belongs to a folder, as in "a.tga/picture".
    if (dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos &&
        DotLower(name.substr(dot)) == ".tga")
        return FileKind::Tga;
    return FileKind::Unknown;
}

const char *FileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Dds: return "DDS";
    case FileKind::Png: return "PNG";
    case FileKind::Jpeg: return "JPEG";
    case FileKind::Bmp: return "BMP";
    case FileKind::Tiff: return "TIFF";
    case FileKind::Gif: return "GIF";
    case FileKind::Ico: return "ICO";
    case FileKind::Tga: return "TGA";
    case FileKind::Unknown: break;
    }
    return "unknown";
}

std::optional<PictureSize> PictureHeaderSize(const std::vector<uint8_t> &file, FileKind kind) {
    switch (kind) {
    case FileKind::Png: {
        const PngHeader h = ReadPngHeader(file);
        return PictureSize{h.width, h.height, h.bitDepth == 16};
    }
    case FileKind::Jpeg: return JpegSize(file);
    case FileKind::Gif: Need(file, 10, kind); return PictureSize{LE16(&file[6]), LE16(&file[8]), false};
    case FileKind::Bmp: {
        Need(file, 26, kind);
        // A 12-byte info header is the old form with 16-bit sizes; the others are read as 32-bit
        // signed values.
        if (LE32(&file[14]) == 12) return PictureSize{LE16(&file[18]), LE16(&file[20]), false};
        const int32_t width = int32_t(LE32(&file[18])), height = int32_t(LE32(&file[22]));
        // A negative height means rows top down; a negative width means nothing.
        if (width < 0) throw Failure("damaged BMP header: a width of " + std::to_string(width) + " pixels");
        // Negating as unsigned turns -480 into 480 and also handles the lowest int32_t, whose
        // signed negation would overflow.
        return PictureSize{uint32_t(width), height < 0 ? uint32_t(0) - uint32_t(height) : uint32_t(height), false};
    }
    case FileKind::Tga: Need(file, 18, kind); return PictureSize{LE16(&file[12]), LE16(&file[14]), false};
    // Width and height sit at 12 and 8 in the header, here shifted by the four magic bytes.
    case FileKind::Dds: Need(file, 20, kind); return PictureSize{LE32(&file[16]), LE32(&file[12]), false};
    default: return std::nullopt;
    }
}

// DDS gives false although it is a known output kind. The list below adds extensions that have no
// output kind.
bool IsPictureExtension(const std::string &extension) {
    const auto kind = OutputKindFromExtension(extension);
    if (kind) return *kind != OutputKind::Dds;
    const std::string ext = DotLower(extension);
    for (const char *e : {".jpg", ".jpeg", ".gif", ".ico", ".tga"})
        if (ext == e) return true;
    return false;
}

const char *OutputExtension(OutputKind kind) {
    switch (kind) {
    case OutputKind::Dds: return ".dds";
    case OutputKind::Png: return ".png";
    case OutputKind::Tiff: return ".tif";
    case OutputKind::Bmp: return ".bmp";
    }
    return "";
}

// Accepts both TIFF spellings, whereas OutputExtension gives back only ".tif".
std::optional<OutputKind> OutputKindFromExtension(const std::string &extension) {
    const std::string ext = DotLower(extension);
    if (ext == ".dds") return OutputKind::Dds;
    if (ext == ".png") return OutputKind::Png;
    if (ext == ".tif" || ext == ".tiff") return OutputKind::Tiff;
    if (ext == ".bmp") return OutputKind::Bmp;
    return std::nullopt;
}

const char *OutputKindName(OutputKind kind) {
    switch (kind) {
    case OutputKind::Dds: return "DDS";
    case OutputKind::Png: return "PNG";
    case OutputKind::Tiff: return "TIFF";
    case OutputKind::Bmp: return "BMP";
    }
    return "";
}

} // namespace grayconv
