#include "services/codec.h"

#include <utility>

namespace grayconv {

Converted Codec::EncodeDithered(Image source, CompressParams *params, const std::string &optionText,
                                DitherMethod method, bool alpha, const ProgressFn &progress) {
    if (!params) throw Failure("dithering needs the plug-in's parameter record, and it hands out none");
    // The option text applied to the record, nothing encoded: the format and the weights to use.
    Image empty;
    empty.width = empty.height = 1;
    Encode(empty, params, optionText, {});
    const DitherFields fields = FieldsToDither(params->dwFourCC, alpha);
    if (!fields.Any()) return Encode(std::move(source), params, "", progress);

    // Two encodes share the progress: the gray, then the packing.
    const double share = fields.grayBits ? 0.5 : 1.0;
    auto part = [&progress, share](double from) -> ProgressFn {
        return [&progress, share, from](double f) {
            if (progress) progress(from + f * share);
        };
    };
    double seconds = 0;
    Image gray;
    if (fields.grayBits) {
        // The plug-in's own gray, with the user's weights: every level from its own level of the source.
        CompressParams g8 = *params;
        g8.dwFourCC = FourCCFromText("G8");
        Converted converted = Encode(source, &g8, "", part(0));
        gray = std::move(converted.image);
        seconds += converted.seconds;
    }
    ReplaceWithDitheredCodes(source, gray, fields, method);
    // With the weights 0, 1, 0 the plug-in's gray of a pixel is its green byte,
    // so its own truncation packs exactly the codes chosen here.
    CompressParams pack = *params;
    pack.fWeightingRed = pack.fWeightingBlue = 0.0f;
    pack.fWeightingGreen = 1.0f;
    Converted packed = Encode(std::move(source), &pack, "", part(1 - share));
    packed.seconds += seconds;
    return packed;
}

} // namespace grayconv
