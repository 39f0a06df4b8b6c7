// Option text checked before any work: the plug-in itself ignores what it does
// not understand, so a typo would otherwise convert a whole batch with the
// wrong parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

struct FormatList {
    std::vector<uint32_t> registered; // what the plug-in registered
    std::vector<uint32_t> encodable;  // those it encodes into
};

// Cuts the text as the plug-in does (at spaces, apostrophes and equals signs),
// and accepts only its keywords (+FourCC, +red/+x, +green/+y, +blue/+z, ASCII
// case ignored), each with a value: an encodable FourCC in any case, or a
// weight from 0 to 1. Throws UsageError quoting the offending token. Gives the
// text back in the plug-in's spelling ("+fourcc=g4" becomes "+FourCC G4").
std::string CheckOptionText(const std::string &text, const FormatList &formats);

} // namespace grayconv
