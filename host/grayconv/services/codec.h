// What grayconv asks of the plug-in. Every conversion goes through it;
// plugin_codec.cpp drives the plug-in through its exports.
#pragma once

#include "pictures/dither.h"
#include "pictures/image.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace grayconv {

// Overall progress of one conversion, 0 to 1.
using ProgressFn = std::function<void(double fraction)>;

struct Converted {
    Image image;
    double seconds = 0; // time spent inside the plug-in's export
};

class Codec {
public:
    virtual ~Codec() = default;

    // The FourCCs the plug-in registered, in its order.
    virtual const std::vector<uint32_t> &Formats() const = 0;
    // The plug-in's "BitsPerPixel" answer; nullopt when it gives none.
    virtual std::optional<float> BitsPerPixel(uint32_t fourCC) = 0;
    // Whether the plug-in accepts the image as an encoding source.
    virtual bool CanEncodeFrom(const Image &source) = 0;
    // The plug-in's current (persisted) parameter record; null when the
    // plug-in does not hand it out.
    virtual CompressParams *CurrentParams() = 0;

    // params null: the plug-in's defaults. The option text is applied to
    // *params (so pass a copy to leave the plug-in's record alone). Throws
    // Failure when the plug-in refuses. A source moved in is given back level
    // by level as it is handed to the plug-in, so that it is not held twice.
    virtual Converted Encode(Image source, CompressParams *params, const std::string &optionText,
                             const ProgressFn &progress) = 0;
    // As Encode, but the 1-, 2- and 4-bit gray fields (and with `alpha` the
    // alpha fields) are dithered: the plug-in's G8 result of each level, with the
    // user's weights, is dithered toward the format's levels, and the plug-in
    // packs the chosen codes. A format with nothing to dither is encoded as
    // Encode does. Throws Failure as Encode does, and when params is null.
    // Built over Encode alone, so every Codec dithers alike (codec.cpp).
    Converted EncodeDithered(Image source, CompressParams *params, const std::string &optionText,
                             DitherMethod method, bool alpha, const ProgressFn &progress);
    virtual Converted Decode(const Image &packed) = 0;

    virtual std::string VersionText() = 0; // the version record
    virtual std::string AboutText() = 0;
    virtual std::string HelpText() = 0;
    // NotInThisBuild: this build of grayconv has no window for the page at all.
    enum class WindowResult { Stored, Cancelled, Unavailable, NotInThisBuild };
    // Shows the plug-in's parameters page in a window of the host; OK stores
    // the page into the current record. Unavailable and NotInThisBuild come with `why`.
    virtual WindowResult RunSettingsWindow(std::string &why) = 0;
};

} // namespace grayconv
