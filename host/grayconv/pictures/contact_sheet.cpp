/*
 * Lays pictures out in a grid on one opaque Bgra8 surface with two lines of text under each.
 * MakeLevelSheet turns the surfaces of a texture into tiles and hands them to MakeContactSheet,
 * which sizes the sheet, paints the background, then draws picture and labels cell by cell. Text
 * ends up in Fill, which clips at the right and bottom edges; DrawPicture does not clip and relies
 * on a sheet sized for whole tiles. Tiles hold plain pointers, so their surfaces must stay alive
 * until the sheet is made.
 */
#include "pictures/contact_sheet.h"

#include <algorithm>
#include <cctype>

namespace grayconv {

namespace {

struct Glyph {
    char c;
    uint8_t rows[7]; // bit 4 is the leftmost dot
};

// The '?' entry must stay last, because GlyphFor falls back to the last entry. A lower-case entry
// would not be found, as the lookup folds to upper case first.
constexpr Glyph kFont[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
};

const Glyph &GlyphFor(char c) {
    // The cast is needed because toupper is undefined for negative values other than EOF, which
    // bytes above 127 become where char is signed.
    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph &g : kFont)
        if (g.c == upper) return g;
    return kFont[sizeof kFont / sizeof kFont[0] - 1];
}

// All in pixels. kLine is a text line at scale 2, 7 * 2 dots plus a gap of 6, so 20; kLabel is 2 *
// 20 + 4 = 44. The labels start 6 below the tile, so the second ends at 6 + 20 + 14 = 40.
// MakeContactSheet passes the scale 2 as a literal, which has to change together with kLine.
constexpr uint32_t kTile = 256, kPad = 12, kLine = 7 * 2 + 6, kLabel = 2 * kLine + 4;

void Fill(Surface &s, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t gray) {
    for (uint32_t y = y0; y < std::min(y0 + h, s.height); ++y)
        for (uint32_t x = x0; x < std::min(x0 + w, s.width); ++x) {
            uint8_t *p = &s.bytes[(size_t(y) * s.width + x) * 4];
            p[0] = p[1] = p[2] = gray;
            p[3] = 255;
        }
}

// The picture scaled to fit the tile (nearest pixel), composited over a checkerboard.
void DrawPicture(Surface &sheet, uint32_t x0, uint32_t y0, const Surface &picture, bool fill) {
    const uint32_t larger = std::max(picture.width, picture.height);
    // A picture larger than the tile is shrunk whatever fill says: 512 x 128 gets 0.5 and becomes
    // 256 x 64. With fill, 4 x 2 gets 64 and becomes 256 x 128; without it, it stays 4 x 2 in the
    // tile's top left corner.
    const double scale = larger > kTile || fill ? double(kTile) / larger : 1.0;
    // A thin picture could otherwise vanish: 1024 x 2 scales by 0.25 to a height of 0.5, which
    // truncates to 0.
    const uint32_t w = std::max<uint32_t>(1, uint32_t(picture.width * scale));
    const uint32_t h = std::max<uint32_t>(1, uint32_t(picture.height * scale));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The quotient is inexact in floating point, so the limit keeps the read inside the
            // picture.
            const uint32_t sx = std::min(picture.width - 1, uint32_t(x / scale));
            const uint32_t sy = std::min(picture.height - 1, uint32_t(y / scale));
            const uint8_t *src = &picture.bytes[(size_t(sy) * picture.width + sx) * 4];
            uint8_t *dst = &sheet.bytes[(size_t(y0 + y) * sheet.width + x0 + x) * 4];
            // The squares are 16 sheet pixels wide whatever the picture's scale.
            const int back = ((x / 16 + y / 16) % 2) ? 176 : 128;
            // Blends by straight alpha, with 127 added to round to nearest: 200 at alpha 128 over
            // 128 gives (25600 + 16256 + 127) / 255 = 164.
            for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * src[3] + back * (255 - src[3]) + 127) / 255);
            dst[3] = 255;
        }
}

} // namespace

void DrawText(Surface &s, uint32_t x, uint32_t y, const std::string &text, uint32_t scale, uint8_t gray) {
    for (char c : text) {
        const Glyph &g = GlyphFor(c);
        // 0x10 >> col goes from bit 4 down to bit 0, so a row of 0x11 sets the outer two of the
        // five columns.
        for (uint32_t row = 0; row < 7; ++row)
            for (uint32_t col = 0; col < 5; ++col)
                if (g.rows[row] & (0x10 >> col)) Fill(s, x + col * scale, y + row * scale, scale, scale, gray);
        // Five dots and a blank column, 12 pixels at scale 2, so 21 characters fit a 256-pixel
        // tile. Longer text is not wrapped and runs on towards the next cell.
        x += 6 * scale;
    }
}

Surface MakeContactSheet(const std::vector<SheetTile> &tiles, uint32_t columns) {
    // At least one column keeps the divisions below valid for an empty list, which gives zero rows
    // and a bare 280 x 12 sheet.
    columns = std::max<uint32_t>(1, std::min<uint32_t>(columns, uint32_t(tiles.size())));
    const uint32_t rows = uint32_t((tiles.size() + columns - 1) / columns);
    Surface sheet;
    // Each cell brings the padding after it and the leading kPad is the margin: two columns make
    // 12 + 2 * 268 = 548.
    sheet.width = kPad + columns * (kTile + kPad);
    sheet.height = kPad + rows * (kTile + kLabel + kPad);
    sheet.bytes.resize(size_t(sheet.width) * sheet.height * 4);
    // The new bytes have alpha 0; this makes the whole sheet opaque, including the cells skipped
    // below.
    Fill(sheet, 0, 0, sheet.width, sheet.height, 32);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const uint32_t x = kPad + uint32_t(i % columns) * (kTile + kPad);
        const uint32_t y = kPad + uint32_t(i / columns) * (kTile + kLabel + kPad);
        if (!tiles[i].bgra8) continue; // an empty cell
        DrawPicture(sheet, x, y, *tiles[i].bgra8, tiles[i].fill);
        DrawText(sheet, x, y + kTile + 6, tiles[i].title, 2, 235);
        DrawText(sheet, x, y + kTile + 6 + kLine, tiles[i].caption, 2, 170);
    }
    return sheet;
}

Surface MakeLevelSheet(const Image &texture) {
    // NarrowToBgra8 changes its argument, so it gets a copy. The tiles point into this copy, which
    // therefore has to outlive the MakeContactSheet call.
    Image shown = texture;
    NarrowToBgra8(shown);
    const char *part = texture.textureType == kTextureVolume ? " SLICE " : " FACE ";
    std::vector<SheetTile> tiles;
    size_t columns = 4;
    // One column per face or slice of level 0, up to 8: a cube map of six faces gets 6, while a
    // volume of 12 slices wraps after 8 and has its second row padded with 4 empty tiles.
    if (texture.textureType != kTexture2D && !shown.levels.empty()) columns = std::min<size_t>(shown.levels[0].size(), 8);
    for (size_t i = 0; i < shown.levels.size(); ++i) {
        for (size_t j = 0; j < shown.levels[i].size(); ++j) {
            const Surface &s = shown.levels[i][j];
            std::string title = "LEVEL " + std::to_string(i);
            if (shown.levels[i].size() > 1) title += part + std::to_string(j);
            tiles.push_back({title, std::to_string(s.width) + " X " + std::to_string(s.height), &s, true});
        }
        // Each level of a cube or volume starts its own row.
        if (texture.textureType != kTexture2D)
            while (tiles.size() % columns) tiles.push_back({"", "", nullptr});
    }
    // The padding gives cube maps and volumes at least a full row of tiles, so MakeContactSheet
    // does not lower their column count and the rows stay aligned. A 2D texture of two levels is
    // narrowed to two columns.
    return MakeContactSheet(tiles, uint32_t(columns));
}

} // namespace grayconv
