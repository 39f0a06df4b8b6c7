// The demo's contact sheet: every result side by side, labelled with a tiny
// built-in bitmap font, over a checkerboard so that alpha shows.
#pragma once

#include "pictures/image.h"

#include <string>
#include <vector>

namespace grayconv {

struct SheetTile {
    std::string title;   // e.g. "AG4  8 BPP"
    std::string caption; // e.g. "GRAY 30.2 DB"
    const Surface *bgra8; // shown scaled to fit the tile, enlarged only with `fill`
    bool fill = false;    // a smaller picture is enlarged (nearest pixel) to fill the tile
};

// A Bgra8 surface of the tiles in rows of `columns`.
Surface MakeContactSheet(const std::vector<SheetTile> &tiles, uint32_t columns);

// Every level and face (or slice) of a texture, one labelled tile each (level,
// face, size), small levels enlarged so that they can be seen; a level per row
// for cube maps, alpha over the checkerboard. 16-bit pictures show their high bytes.
Surface MakeLevelSheet(const Image &texture);

// Draws text in the 5 x 7 font (upper case, digits, common punctuation; lower
// case is drawn as upper case, anything else as '?'), each dot scale x scale pixels.
void DrawText(Surface &bgra8, uint32_t x, uint32_t y, const std::string &text, uint32_t scale, uint8_t gray);

} // namespace grayconv
