// Option text checked before any work: the plug-in itself ignores what it does
// not understand, so a typo would otherwise convert a whole batch with the
// wrong parameters. The keywords, the cutting into tokens and the numbers are
// the plug-in's own (settings/option_text.h, base/decimal.h).
#pragma once

#include <grayscale/plugin_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

struct FormatList {
    std::vector<uint32_t> registered; // what the plug-in registered
    std::vector<uint32_t> encodable;  // those it encodes into
};

// Cuts the text as the plug-in does, and accepts only its keywords (either
// form, ASCII case ignored), each with a value: an encodable FourCC in any
// case, or a weight from 0 to 1. Throws UsageError quoting the offending token.
// Gives the text back in the plug-in's spelling: each keyword's long form, the
// format's name as the plug-in registered it, one space between tokens.
std::string CheckOptionText(const std::string &text, const FormatList &formats);

// One keyword with its value, in the plug-in's spelling: the format, or a
// weight named by its field of the record.
std::string FourCCOptionText(const std::string &fourCC);
std::string WeightOptionText(float CompressParams::*weight, const std::string &value);

// Text for the user with {fourcc} (the format's keyword), {example} (option
// text that chooses G4 and a red weight) and {keywords} (every keyword, with
// what it takes) spelled from the plug-in's table.
std::string SpellOptionKeywords(std::string text);

} // namespace grayconv
