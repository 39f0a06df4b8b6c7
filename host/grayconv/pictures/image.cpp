/*
 * Measures, describes and reshapes in-memory textures and turns format codes into text and back.
 * Sizes go through overflow-checked arithmetic in which a failed step carries through to the end,
 * and the memory limit is tested before a one-level image gets its buffer. The conversions rewrite
 * a level's bytes in place, so no second full-size buffer is needed.
 */
#include "pictures/image.h"

#include <algorithm>
#include <cstdio>

namespace grayconv {

std::optional<uint64_t> CheckedMul(std::optional<uint64_t> a, std::optional<uint64_t> b) {
    uint64_t r;
    // An empty operand yields an empty result, so calls can be nested and only the outermost
    // result needs testing.
    if (!a || !b || __builtin_mul_overflow(*a, *b, &r)) return std::nullopt;
    return r;
}

std::optional<uint64_t> CheckedAdd(std::optional<uint64_t> a, std::optional<uint64_t> b) {
    uint64_t r;
    if (!a || !b || __builtin_add_overflow(*a, *b, &r)) return std::nullopt;
    return r;
}

std::optional<uint64_t> LevelBytes(uint32_t w, uint32_t h, uint32_t bitsPerPixel) {
    // Adding 7 before the division rounds a row up to whole bytes: 5 pixels at 4 bits are 20 bits,
    // and 27 / 8 gives 3 bytes.
    auto bits = CheckedAdd(CheckedMul(w, bitsPerPixel), 7);
    if (!bits) return std::nullopt;
    return CheckedMul(*bits / 8, h);
}

std::string ByteCountText(uint64_t bytes) {
    // Enough for any value: 2^64 - 1 prints as 49 characters.
    char text[64];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
    else if (bytes < (uint64_t(1) << 20))
        std::snprintf(text, sizeof text, "%llu bytes (%.1f KiB)", (unsigned long long)bytes, double(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%llu bytes (%.1f MiB)", (unsigned long long)bytes,
                      double(bytes) / (1024.0 * 1024.0));
    return text;
}

uint64_t Image::PixelBytes() const {
    uint64_t total = 0;
    for (const auto &faces : levels)
        for (const Surface &s : faces) total += s.bytes.size();
    return total;
}

std::string Image::ShapeText() const {
    char text[160];
    const char *kind = textureType == kTextureCube     ? "cube map, "
                       : textureType == kTextureVolume ? "volume, "
                                                       : "";
    std::snprintf(text, sizeof text, "%u x %u, %s%d %s", width, height, kind, LevelCount(),
                  LevelCount() == 1 ? "level" : "levels");
    std::string out = text;
    if (textureType == kTextureCube)
        out += ", " + std::to_string(depth) + " faces";
    else if (textureType == kTextureVolume)
        out += ", " + std::to_string(depth) + " slices";
    return out;
}

void CheckReadSize(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    const auto bytes = CheckedMul(CheckedMul(width, height), bytesPerPixel);
    // A size exactly at the limit passes: 16384 x 8192 at 4 bytes is 512 MiB.
    if (!bytes || *bytes > kMaxPixelBytes)
        throw Failure("a " + std::to_string(width) + " x " + std::to_string(height) +
                      " image needs more than the pixel memory limit of " + ByteCountText(kMaxPixelBytes));
}

Image MakeOneLevel(uint32_t width, uint32_t height, ChannelFormat channelFormat, DataType dataType) {
    const uint32_t pixelBytes = channelFormat == Channel16 ? 8 : 4;
    CheckReadSize(width, height, pixelBytes);
    // Cannot overflow, and fits a 32-bit size_t, because CheckReadSize has already bounded the
    // same product.
    const uint64_t bytes = uint64_t(width) * height * pixelBytes;
    Image image;
    image.channelFormat = channelFormat;
    image.dataType = dataType;
    image.width = width;
    image.height = height;
    image.levels.resize(1);
    image.levels[0].push_back(Surface{width, height, std::vector<uint8_t>(size_t(bytes))});
    return image;
}

void NarrowToBgra8(Image &image) {
    if (image.channelFormat != Channel16) return;
    for (auto &faces : image.levels)
        for (Surface &s : faces) {
            // Samples are little-endian, so the high byte is the odd one: 34 12 78 56 becomes 12
            // 56. Going forward is what makes this work in place, as the write at i stays behind
            // the read at 2 * i + 1.
            for (size_t i = 0; 2 * i + 1 < s.bytes.size(); ++i) s.bytes[i] = s.bytes[2 * i + 1];
            s.bytes.resize(s.bytes.size() / 2);
            s.bytes.shrink_to_fit(); // the wide buffer goes before the plug-in's copies are made
        }
    image.channelFormat = Channel8;
}

void SwapRedBlue(std::vector<uint8_t> &bytes, size_t channelBytes) {
    const size_t pixel = 4 * channelBytes;
    // Bytes after the last whole pixel are left alone. With 2-byte channels, bytes 0-1 trade
    // places with bytes 4-5 of each 8-byte pixel.
    for (size_t i = 0; i + pixel <= bytes.size(); i += pixel)
        std::swap_ranges(bytes.begin() + i, bytes.begin() + i + channelBytes,
                         bytes.begin() + i + 2 * channelBytes);
}

std::string FourCCText(uint32_t fourCC) {
    std::string text;
    // The lowest byte is the first character: 0x20203447 reads "G4" plus two spaces, which are
    // then dropped.
    for (int i = 0; i < 4; ++i) text += char((fourCC >> (8 * i)) & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::string out;
    for (unsigned char c : text) {
        // The range starts above the space, so a space that is not trailing shows as \x20. The
        // unsigned type keeps bytes from 0x80 up from turning negative and printing more than two
        // hex digits.
        if (c >= 0x21 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

uint32_t FourCCFromText(const std::string &text) {
    // Four spaces; each character clears its own byte before setting it, so short text stays
    // padded.
    uint32_t code = 0x20202020;
    for (size_t i = 0; i < 4 && i < text.size(); ++i) {
        code &= ~(uint32_t(0xFF) << (8 * i));
        code |= uint32_t(uint8_t(text[i])) << (8 * i);
    }
    return code;
}

} // namespace grayconv
