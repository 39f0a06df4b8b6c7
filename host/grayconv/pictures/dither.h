// Dithering of 8-bit gray planes toward the few levels of a 1-, 2- or 4-bit
// field, so that a picture keeps its tones on average instead of banding.
// Portable and free of the plug-in: it computes the gray and packs the codes
// (services/codec.cpp drives both).
#pragma once

#include "pictures/image.h"

#include <cstdint>
#include <vector>

namespace grayconv {

// Nearest spreads nothing: each pixel takes the level nearest to its value.
enum class DitherMethod { FloydSteinberg, Ordered, Nearest };

// What the decoder gives back for code `code` of a field of `bits` bits:
// code * 255 / (2^bits - 1).
uint8_t LevelOf(uint32_t code, int bits);
// A byte whose top `bits` bits are the code, which the plug-in's encoder
// truncates back to exactly that code.
uint8_t CodeAsByte(uint32_t code, int bits);

// Codes for a plane of width x height values, rows back to back.
// Floyd-Steinberg scans serpentine (even rows left to right, odd rows right to
// left) and diffuses what each pixel misses by; Ordered compares with the 8 x 8
// Bayer matrix at (x mod 8, y mod 8), so a tile still tiles and a small edit
// stays local.
std::vector<uint8_t> DitherPlane(const std::vector<uint8_t> &values, uint32_t width, uint32_t height, int bits,
                                 DitherMethod method);

// The fields of a packed format that dithering changes: the widths of its gray
// and alpha fields (alpha only when asked for), 0 for a field it lacks or one
// of 8 bits, which keeps every level.
struct DitherFields {
    int grayBits = 0, alphaBits = 0;
    bool Any() const { return grayBits || alphaBits; }
};
DitherFields FieldsToDither(uint32_t fourCC, bool alpha);

// Makes a Bgra8 texture what the plug-in packs into the dithered codes: in
// every level and face, blue, green and red become CodeAsByte of the gray
// dithered from the matching level of `gray` (the plug-in's G8 result), and
// alpha that of its own dithered alpha, for the fields that `fields` names.
void ReplaceWithDitheredCodes(Image &texture, const Image &gray, DitherFields fields, DitherMethod method);

} // namespace grayconv
