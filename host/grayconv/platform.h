// The few services of the operating system grayconv needs beyond the C library.
#pragma once

#include "picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

bool FileExists(const std::string &path);
// Writes a temporary file beside `path` and renames it into place, so that an
// output is never left half-written. Without `overwrite`, the rename refuses an
// existing file. Throws Failure.
void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool overwrite);
// Creates the folder (one level) when it does not exist. Throws Failure.
void MakeFolder(const std::string &path);
// Whether stderr is an interactive terminal (where a progress bar makes sense).
bool StderrIsTerminal();

// The platform's imaging codecs. DecodePicture reads the first frame of a
// picture (or level 0 of a block-compressed DDS) into a 2D, one-level Bgra8
// image, Bgra16 when its samples are wider than 8 bits; the size is checked
// against the read limit before the pixels are decoded. Throws Failure naming
// what the platform lacks or refused.
Image DecodePicture(const std::vector<uint8_t> &file, FileKind kind);
// The size of the first frame and the name of its pixel format, without decoding its pixels.
std::string DescribePicture(const std::vector<uint8_t> &file, PictureSize &size);

struct WrittenPicture {
    std::vector<uint8_t> bytes;
    PixelLayout layout;
};
// One level as a PNG, TIFF or BMP in the smallest layout that holds its pixels
// exactly and that the format's encoder takes. Throws Failure when none does.
WrittenPicture WritePicture(const Surface &level, ChannelFormat format, OutputKind kind);

} // namespace grayconv
