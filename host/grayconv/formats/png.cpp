/*
 * Checks PNG files chunk by chunk and writes new ones. The three public readers share Walk and
 * differ only in its depth: stop after IHDR, check the chunks up to IEND, or also inflate the
 * image data. At full depth each IDAT body goes through one ImageDataCheck, whose byte count must
 * in the end equal what RawBytes derives from the header. The writer goes the other way: it lays
 * out filtered rows, compresses them in one go and wraps them with PutChunk.
 */
#include "formats/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace grayconv {

namespace {
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t GetBE32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void PutBE32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Appends length, type, data and CRC. The CRC covers type and data but not the length, so start is
// taken after the length is written.
void PutChunk(std::vector<uint8_t> &out, const char type[4], const std::vector<uint8_t> &data) {
    PutBE32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Packs the first letter into the lowest byte, the order in which FourCCText is handed the code;
// Walk compares the resulting text with the chunk names.
std::string ChunkName(const uint8_t *type) {
    return FourCCText(uint32_t(type[0] | type[1] << 8 | type[2] << 16 | uint32_t(type[3]) << 24));
}

PngHeader ParseIhdr(const uint8_t *data, uint32_t length) {
    // Must come first: the reads below go up to data[12].
    if (length != 13) throw Failure("unreadable PNG: the IHDR chunk has " + std::to_string(length) + " bytes, not 13");
    PngHeader header;
    header.width = GetBE32(data);
    header.height = GetBE32(data + 4);
    header.bitDepth = data[8];
    header.colorType = data[9];
    header.interlace = data[12];
    const uint8_t d = header.bitDepth;
    const bool wide = d == 8 || d == 16, narrow = d == 1 || d == 2 || d == 4;
    // Gray (0) may have any depth, palette indexes (3) at most 8 bits, and the other types 8 or
    // 16. So type 3 at 16 bits is refused, and so is type 2 at 4.
    const bool valid = header.colorType == 0   ? wide || narrow
                       : header.colorType == 3 ? narrow || d == 8
                                               : (header.colorType == 2 || header.colorType == 4 || header.colorType == 6) && wide;
    if (!valid || header.interlace > 1)
        throw Failure("unreadable PNG: colour type " + std::to_string(header.colorType) + " at " + std::to_string(d) +
                      " bits" + (header.interlace > 1 ? ", interlace method " + std::to_string(header.interlace) : "") +
                      " is no PNG layout");
    if (header.width == 0 || header.height == 0 || header.width > INT32_MAX || header.height > INT32_MAX)
        throw Failure("unreadable PNG: the header gives a size of " + std::to_string(header.width) + " x " +
                      std::to_string(header.height));
    return header;
}

// Bytes of the filtered rows a header's picture needs (each row with its filter
// byte; an interlaced one pass by pass).
uint64_t RawBytes(const PngHeader &h) {
    static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = uint64_t(h.bitDepth) * (h.colorType < 7 ? kChannels[h.colorType] : 0);
    // Bits are rounded up to whole bytes per row. A pass without columns or rows counts as 0,
    // since it has no filter bytes either.
    auto rows = [&](uint64_t w, uint64_t rowCount) { return w && rowCount ? rowCount * (1 + (w * bits + 7) / 8) : 0; };
    if (h.interlace == 0) return rows(h.width, h.height);
    // Adam7: start and step of columns and rows of the seven passes.
    static const uint8_t kPasses[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                          {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    // Each side is the distance from the pass's start divided by its step, rounded up. For a width
    // of 5, the second pass (start 4, step 8) has (5 - 4 + 7) / 8 = 1 column; for a width of 4 it
    // has none, and the test before the subtraction keeps the unsigned value from wrapping.
    for (const auto &p : kPasses)
        total += rows(h.width > p[0] ? (h.width - p[0] + p[1] - 1) / p[1] : 0,
                      h.height > p[2] ? (h.height - p[2] + p[3] - 1) / p[3] : 0);
    return total;
}

// The zlib stream of the IDAT chunks, inflated into a scratch buffer as the chunks come.
class ImageDataCheck {
public:
    explicit ImageDataCheck(uint64_t expected) : expected_(expected) {
        if (inflateInit(&stream_) != Z_OK) throw Failure("cannot start zlib");
    }
    ~ImageDataCheck() { inflateEnd(&stream_); }
    // Continues the one stream where the previous IDAT left it, since chunk borders may fall
    // anywhere in it. `at` serves only the error texts.
    void Feed(const uint8_t *data, uint32_t length, size_t at) {
        stream_.next_in = const_cast<Bytef *>(data);
        stream_.avail_in = length;
        // Bytes after the end of the stream are ignored, as decoders do.
        while (stream_.avail_in > 0 && !ended_) {
            // The same buffer is overwritten on every turn: the inflated bytes are only counted,
            // not kept.
            stream_.next_out = scratch_;
            stream_.avail_out = sizeof scratch_;
            const int result = inflate(&stream_, Z_NO_FLUSH);
            produced_ += sizeof scratch_ - stream_.avail_out;
            // Tested on every turn, so a stream that inflates to far more than the header allows
            // stops at most one scratch buffer past the limit.
            if (produced_ > expected_)
                throw Failure("unreadable PNG: the image data holds more than the header's " + std::to_string(expected_) +
                              " bytes (IDAT at byte " + std::to_string(at) + ")");
            // zlib reports the end only after the Adler-32 has matched; a mismatch comes back as
            // an error and is thrown below.
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                throw Failure(std::string("unreadable PNG: the image data is damaged (IDAT at byte ") +
                              std::to_string(at) + ": " + (stream_.msg ? stream_.msg : "zlib error") + ")");
            }
        }
    }
    bool Ended() const { return ended_; }
    uint64_t Produced() const { return produced_; }

private:
    // Counted here in 64 bits, as zlib's own total is a uLong, which has 32 bits on Windows.
    uint64_t expected_, produced_ = 0;
    // Zeroed, because inflateInit reads the allocator fields and the input fields; null allocators
    // select zlib's own.
    z_stream stream_{};
    uint8_t scratch_[1 << 15];
    bool ended_ = false;
};

enum class Depth { Header, Chunks, Everything };

// Walks the chunks: to IHDR only, or up to IEND with every check, the image
// data inflated or not.
PngHeader Walk(const std::vector<uint8_t> &file, Depth depth) {
    const bool check = depth != Depth::Header;
    if (!HasPngSignature(file)) throw Failure("not a PNG file (wrong signature)");
    PngHeader header;
    bool haveHeader = false, haveData = false, dataDone = false;
    std::unique_ptr<ImageDataCheck> data;
    // `at` is the start of a chunk and never passes file.size(), so the subtractions below cannot
    // wrap.
    for (size_t at = 8;;) {
        if (at == file.size()) throw Failure("unreadable PNG: truncated (the file ends at byte " + std::to_string(at) +
                                             " without an IEND chunk)");
        if (file.size() - at < 8)
            throw Failure("unreadable PNG: truncated (the file ends inside the chunk header at byte " +
                          std::to_string(at) + ")");
        const uint32_t length = GetBE32(&file[at]);
        const uint8_t *type = &file[at + 4];
        const std::string name = ChunkName(type);
        // Body and CRC must both lie in the file before anything reads them. The 64-bit sum keeps
        // a length near the 32-bit limit from wrapping to a small number.
        if (length > INT32_MAX || file.size() - at - 8 < uint64_t(length) + 4)
            throw Failure("unreadable PNG: truncated (the chunk '" + name + "' at byte " + std::to_string(at) +
                          " claims " + std::to_string(length) + " bytes and its CRC, " +
                          std::to_string(file.size() - at - 8) + " follow)");
        const uint8_t *body = type + 4;
        // An upper-case first letter marks a critical chunk: 'I' (0x49) has bit 0x20 clear, 't'
        // (0x74) has it set. A wrong CRC in an ancillary chunk is therefore let through.
        const bool critical = (type[0] & 0x20) == 0;
        if (check && critical) {
            const uint32_t stored = GetBE32(body + length);
            // Type and body are adjacent in the file, so one call covers both.
            const uint32_t computed = uint32_t(crc32(0, type, uInt(length) + 4));
            if (stored != computed) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "unreadable PNG: the chunk '%s' at byte %zu has a wrong CRC (0x%08X stored, 0x%08X computed)",
                              name.c_str(), at, stored, computed);
                throw Failure(text);
            }
        }
        if (!haveHeader) {
            if (name != "IHDR") throw Failure("unreadable PNG: the first chunk is '" + name + "', not IHDR");
            header = ParseIhdr(body, length);
            haveHeader = true;
            if (!check) return header;
            if (depth == Depth::Everything) data = std::make_unique<ImageDataCheck>(RawBytes(header));
        } else if (name == "IDAT") {
            if (dataDone) throw Failure("unreadable PNG: the image data is split by other chunks (IDAT at byte " +
                                        std::to_string(at) + ")");
            if (data) data->Feed(body, length, at);
            haveData = true;
        } else if (name == "IEND") {
            // Bytes after IEND are not looked at, as both successful ends return here.
            if (!haveData) throw Failure("unreadable PNG: no image data (IDAT) before IEND");
            if (!data) return header;
            // Asked before the byte count, so that a truncated stream is reported as such and not
            // as a wrong size.
            if (!data->Ended()) throw Failure("unreadable PNG: the image data stream is cut short");
            const uint64_t needed = RawBytes(header);
            if (data->Produced() != needed)
                throw Failure("unreadable PNG: the image data holds " + std::to_string(data->Produced()) +
                              " bytes, the header's " + std::to_string(header.width) + " x " +
                              std::to_string(header.height) + " needs " + std::to_string(needed));
            return header;
        } else {
            // Any other chunk after the first IDAT closes the image data, and a later IDAT is then
            // refused. Before the first IDAT this stays false.
            dataDone = haveData;
            if (name == "tRNS" && !haveData) header.transparency = true;
        }
        // Length, type and CRC take 4 bytes each around the body.
        at += 12 + size_t(length);
    }
}
} // namespace

bool HasPngSignature(const std::vector<uint8_t> &file) {
    return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0;
}

// Returns before any tRNS chunk is reached, so `transparency` stays false here and HasAlpha tells
// only what the colour type does.
PngHeader ReadPngHeader(const std::vector<uint8_t> &file) { return Walk(file, Depth::Header); }

PngHeader CheckPngChunks(const std::vector<uint8_t> &file) { return Walk(file, Depth::Chunks); }

PngHeader CheckPng(const std::vector<uint8_t> &file) { return Walk(file, Depth::Everything); }

std::vector<uint8_t> WritePng(const Surface &level, PixelLayout layout) {
    static const struct {
        PixelLayout layout;
        uint8_t depth, colorType;
    } kTypes[] = {{PixelLayout::GrayAlpha8, 8, 4}, {PixelLayout::Gray16, 16, 0}, {PixelLayout::Rgb16, 16, 2},
                  {PixelLayout::Rgba16, 16, 6}};
    const auto *type = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto &t) { return t.layout == layout; });
    if (type == std::end(kTypes)) throw Failure(std::string("the PNG writer has no ") + LayoutName(layout) + " layout");
    // Rows with filter byte 0; samples big-endian.
    const size_t rowBytes = size_t(level.width) * BytesPerPixel(layout);
    std::vector<uint8_t> raw;
    raw.reserve(level.height * (1 + rowBytes));
    for (uint32_t y = 0; y < level.height; ++y) {
        std::vector<uint8_t> row = RowsInLayout(level, layout, y, 1);
        // RowsInLayout gives 16-bit samples low byte first, so the bytes of each sample are
        // swapped: 0x1234 goes from 34 12 to 12 34.
        if (type->depth == 16)
            for (size_t i = 0; i + 1 < row.size(); i += 2) std::swap(row[i], row[i + 1]);
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compress2 reads packedSize as the room available and overwrites it with the bytes used,
    // hence the resize after it.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK)
        throw Failure("the PNG writer failed to compress");
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    PutBE32(header, level.width);
    PutBE32(header, level.height);
    header.insert(header.end(), {type->depth, type->colorType, 0, 0, 0}); // deflate, adaptive filters, no interlace
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

} // namespace grayconv
