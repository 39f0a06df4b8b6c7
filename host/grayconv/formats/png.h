// PNG files, beside the platform's decoder and encoder: the checks made before
// the decoder sees a file, the header's facts (enough for `info` and the memory
// check), and a writer for the layouts the platform's encoder lacks or gets
// wrong: 8-bit gray with alpha, and 16-bit samples (Wine's encoder stores them
// byte-swapped).
#pragma once

#include "pictures/image.h"
#include "pictures/pixel_layout.h"

#include <cstdint>
#include <vector>

namespace grayconv {

bool HasPngSignature(const std::vector<uint8_t> &file);

struct PngHeader {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0, interlace = 0;
    bool transparency = false; // a tRNS chunk before the image data

    bool HasAlpha() const { return colorType == 4 || colorType == 6 || transparency; }
};

// The header alone (signature and IHDR). Throws Failure with the reason.
PngHeader ReadPngHeader(const std::vector<uint8_t> &file);

// Walks every chunk up to IEND and refuses, naming the chunk and its byte
// offset: a chunk the file cuts short (or a chunk header cut), a wrong CRC in a
// critical chunk, image data whose zlib stream is damaged, wrong in its
// Adler-32 or cut short, and a missing IHDR, IDAT or IEND. Inflates into a small
// scratch buffer, so its memory does not grow with the picture.
PngHeader CheckPng(const std::vector<uint8_t> &file);
// CheckPng's checks but those of the image data's zlib stream, for a decoder
// that inflates the stream itself and refuses what CheckPng would.
PngHeader CheckPngChunks(const std::vector<uint8_t> &file);

// One level as a PNG of GrayAlpha8, Gray16, Rgb16 or Rgba16 (Gray layouts take
// blue: the caller checks that blue, green and red agree).
std::vector<uint8_t> WritePng(const Surface &level, PixelLayout layout);

} // namespace grayconv
