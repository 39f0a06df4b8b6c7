/*
 * Prints the plug-in's registered formats as a table, one row each in the order ListFormats gives
 * them, then their count. The encodable list is only searched to fill the yes or no column.
 */
#include "commands/formats.h"

#include "commands/exit_codes.h"
#include "pictures/packed_formats.h"

#include <algorithm>
#include <cstdio>

namespace grayconv {

int Formats(Context &context, const Arguments &args) {
    if (!args.positional.empty()) throw UsageError("formats takes no files");
    Codec &codec = context.Plugin();
    const FormatList formats = ListFormats(codec);
    std::printf("%-7s %-11s %-7s %s\n", "FourCC", "bits/pixel", "encode", "description");
    for (uint32_t fourCC : formats.registered) {
        const std::string name = FourCCText(fourCC);
        // Empty when the plug-in gives no figure; the row then says "none" rather than showing a
        // number.
        const auto bpp = codec.BitsPerPixel(fourCC);
        const bool encodable = std::find(formats.encodable.begin(), formats.encodable.end(), fourCC) != formats.encodable.end();
        std::printf("%-7s %-11s %-7s %s\n", name.c_str(), bpp ? Number(*bpp).c_str() : "none", encodable ? "yes" : "no",
                    DescribeFormat(fourCC).c_str());
    }
    std::printf("\n%zu formats registered by the plug-in; bits per pixel as its BitsPerPixel query answers "
                "(it gives none for the alpha-only formats).\n",
                formats.registered.size());
    return kExitOk;
}

} // namespace grayconv
