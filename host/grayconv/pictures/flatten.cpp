/*
 * Reads a background colour from text and composites a picture over it in place, leaving the
 * picture opaque.
 */
#include "pictures/flatten.h"

#include <cctype>

namespace grayconv {

std::optional<uint32_t> ParseColour(const std::string &text) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 6) return std::nullopt;
    uint32_t rgb = 0;
    // Each digit shifts the value up by four bits, so "#FF8000" gives 0xFF8000, with red in the
    // top byte.
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        rgb = rgb * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return rgb;
}

void Flatten(Image &image, uint32_t rgb) {
    const uint32_t background[3] = {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF}; // blue, green, red
    for (auto &level : image.levels)
        for (Surface &s : level)
            for (size_t k = 0; k + 3 < s.bytes.size(); k += 4) {
                uint8_t *p = &s.bytes[k];
                const uint32_t a = p[3];
                // Adding 127 rounds to nearest: 200 at alpha 128 over 0 gives (25600 + 127) / 255
                // = 100.
                for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + background[c] * (255 - a) + 127) / 255);
                p[3] = 255;
            }
    image.dataType = Opaque;
}

} // namespace grayconv
