// Reading an input: its bytes, with the memory limit's and the path's checks,
// and the host's image of any file kind grayconv reads.
#pragma once

#include "pictures/image.h"
#include "services/codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

// The file's bytes; Failure says what is wrong (missing, a folder, too large).
// With fileSize, its size goes there, only the first maxBytes are read and a
// file beyond the memory limit is not refused.
std::vector<uint8_t> ReadInput(const std::string &path, uint64_t *fileSize = nullptr, size_t maxBytes = SIZE_MAX);
// Any file grayconv reads as the host's image (name: for the kinds without a
// signature); Failure when it is none of them.
Image LoadImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec);
inline constexpr const char *kReadKinds = "read are DDS, PNG, JPEG, BMP, TIFF, GIF, ICO and TGA";

} // namespace grayconv
