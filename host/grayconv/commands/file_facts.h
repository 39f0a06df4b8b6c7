// A file's shape and format from its headers alone, for info and for the
// checks that come before any pixel is decoded.
#pragma once

#include "pictures/image.h"
#include "services/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace grayconv {

// Enough of a file for any header grayconv reads (a TIFF's may lie further in).
constexpr size_t kHeaderBytes = size_t(1) << 20;

// A file's shape and format from its headers alone: no pixel is decoded.
struct FileFacts {
    Image shape; // levels and faces sized, surfaces empty
    std::string format;
    uint32_t bitsPerPixel = 32; // of the texture grayconv reads
};

// bytes: the start of a file of fileSize bytes.
FileFacts ReadFacts(const std::vector<uint8_t> &bytes, uint64_t fileSize, const std::string &name, Codec &codec);
// The facts of the file at path. Headers sit at the start; a file whose facts
// lie further in (a TIFF's directory may come last) is read again whole.
FileFacts ReadFileFacts(const std::string &path, Codec &codec, uint64_t &fileSize);
// The pixel bytes of every level and face of a shape; a header may claim sizes whose bytes pass 64 bits.
std::optional<uint64_t> ShapeBytes(const Image &shape, uint32_t bitsPerPixel);

} // namespace grayconv
