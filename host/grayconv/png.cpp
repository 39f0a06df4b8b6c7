#include "png.h"

#include <algorithm>
#include <cstring>
#include <string>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <zlib.h>

namespace grayconv {

namespace {
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBE32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutChunk(std::vector<uint8_t> &out, const char type[4], const std::vector<uint8_t> &data) {
    PutBE32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

uint32_t GetBE32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Walks the chunks up to IEND before stb_image sees the file. A chunk that
// claims more bytes than the file holds is refused here: stb_image would first
// grow its buffer to twice the claim (up to 2 GiB) and only then find the data
// missing. Zero-length IDAT chunks are dropped: stb_image copies them out of a
// buffer it has not yet allocated (a null pointer, undefined behaviour).
// Returns the file to decode, or nothing when the original can be used as it is.
std::vector<uint8_t> CheckChunks(const std::vector<uint8_t> &file) {
    std::vector<uint8_t> out;
    size_t copied = 0;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = GetBE32(&file[at]);
        const uint8_t *type = &file[at + 4];
        if (length > file.size() - at - 8)
            throw Failure("unreadable PNG: truncated (the chunk '" +
                          FourCCText(uint32_t(type[0] | type[1] << 8 | type[2] << 16 | uint32_t(type[3]) << 24)) +
                          "' at byte " + std::to_string(at) + " claims " + std::to_string(length) + " bytes, " +
                          std::to_string(file.size() - at - 8) + " follow)");
        if (std::memcmp(type, "IEND", 4) == 0) break;
        if (length == 0 && std::memcmp(type, "IDAT", 4) == 0) {
            out.insert(out.end(), file.begin() + long(copied), file.begin() + long(at));
            copied = std::min(at + 12, file.size());
        }
        at += 12 + size_t(length);
    }
    if (copied) out.insert(out.end(), file.begin() + long(copied), file.end());
    return out;
}

// stb_image_write takes int sizes and an int row stride of 4 x width.
int WriterSize(uint32_t v) {
    if (v > uint32_t(INT32_MAX / 8)) throw Failure("the level is too large for the PNG writer");
    return int(v);
}

// stb_image sets no reason on some corrupt streams.
std::string Unreadable() {
    const char *reason = stbi_failure_reason();
    return std::string("unreadable PNG: ") + (reason ? reason : "corrupt data");
}
} // namespace

bool HasPngSignature(const std::vector<uint8_t> &file) {
    return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0;
}

Image ReadPng(const std::vector<uint8_t> &original) {
    if (!HasPngSignature(original)) throw Failure("not a PNG file (wrong signature)");
    if (original.size() > size_t(INT32_MAX)) throw Failure("file too large");
    const std::vector<uint8_t> cleaned = CheckChunks(original);
    const std::vector<uint8_t> &file = cleaned.empty() ? original : cleaned;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &channels))
        throw Failure(Unreadable());
    Image image = MakeBgra8(uint32_t(w), uint32_t(h), channels == 2 || channels == 4 ? WithAlpha : Opaque);
    stbi_uc *rgba = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4);
    if (!rgba) throw Failure(Unreadable());
    std::vector<uint8_t> &out = image.levels[0][0].bytes;
    std::memcpy(out.data(), rgba, out.size());
    stbi_image_free(rgba);
    SwapRedBlue(out, 1);
    return image;
}

std::vector<uint8_t> WritePng8(const Surface &bgra8) {
    std::vector<uint8_t> rgba = bgra8.bytes;
    SwapRedBlue(rgba, 1);
    std::vector<uint8_t> out;
    auto append = [](void *context, void *data, int size) {
        auto *bytes = static_cast<uint8_t *>(data);
        static_cast<std::vector<uint8_t> *>(context)->insert(static_cast<std::vector<uint8_t> *>(context)->end(), bytes,
                                                            bytes + size);
    };
    const int w = WriterSize(bgra8.width), h = WriterSize(bgra8.height);
    if (!stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), w * 4)) throw Failure("the PNG writer failed");
    return out;
}

std::vector<uint8_t> WritePng16(const Surface &bgra16) {
    const size_t pixels = size_t(bgra16.width) * bgra16.height;
    auto word = [&](size_t pixel, int channel) {
        const uint8_t *p = bgra16.bytes.data() + 8 * pixel + 2 * channel;
        return uint16_t(p[0] | p[1] << 8);
    };
    bool gray = true;
    for (size_t i = 0; i < pixels && gray; ++i)
        gray = word(i, 0) == word(i, 1) && word(i, 1) == word(i, 2) && word(i, 3) == 0xFFFF;
    const int channels = gray ? 1 : 4;
    static const int kRgbaFromBgra[4] = {2, 1, 0, 3};

    // Rows with filter byte 0, big-endian samples.
    std::vector<uint8_t> raw;
    raw.reserve(bgra16.height * (1 + size_t(bgra16.width) * 2 * channels));
    for (uint32_t y = 0; y < bgra16.height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < bgra16.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint16_t v = word(size_t(y) * bgra16.width + x, gray ? 0 : kRgbaFromBgra[c]);
                raw.push_back(uint8_t(v >> 8));
                raw.push_back(uint8_t(v));
            }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK)
        throw Failure("the PNG writer failed to compress");
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    PutBE32(header, bgra16.width);
    PutBE32(header, bgra16.height);
    header.push_back(16);             // bit depth
    header.push_back(gray ? 0 : 6);   // colour type: gray or RGBA
    header.insert(header.end(), {0, 0, 0}); // deflate, adaptive filtering, no interlace
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

} // namespace grayconv
