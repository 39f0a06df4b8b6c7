// What the platform's imaging codecs refuse, in the words every build uses:
// each platform's file maps its codecs' own errors onto these reasons and
// composes its failures from these sentences, so that a file refused on one
// platform reads the same on the other.
#pragma once

#include "pictures/image.h"

#include <string>

namespace grayconv {

enum class CodecReason {
    NoCodec,
    UnknownFormat,
    DamagedHeader,
    DamagedImageData,
    NoPicture,
    CutShort,
    UnreadableLayout,
    DamagedData,
    CannotDo,
    OutOfMemory,
    Refused,
    DamagedOrCutShort, // a decoder's failure that names no reason of its own
    NoReason,          // any other failure that names none
};
const char *CodecReasonText(CodecReason reason);

// What was being done when the codecs refused; `kind` names the file's kind ("PNG").
enum class CodecStep {
    StartCodecs,  // the codecs themselves cannot be started
    MakeStream,
    Open,         // the file is not one the codecs read
    FindPicture,  // no first picture in it
    ReadFrame,    // its size or pixel layout
    MakeConverter,
    Convert,      // its pixels into 32-bit BGRA; `detail` is the layout's name
    ReadPixels,
    DdsAsOnePicture,
    DdsFace,      // `detail` is the face's number
    DdsSlice,     // `detail` is the slice's number
    DdsFaceSize,  // `detail` is the face's or slice's number
    ZeroSize,
    NoEncoder,
    StartEncoder,
    StartFrame,
    EncodeSize,
    EncodeLayout,
    Encode,
    EncodedOutput,
};
// What `info` says of a pixel layout the platform has no name for.
inline constexpr const char *kNamelessLayout = "a pixel layout the platform does not name";

// The sentence of the step, without a reason.
std::string CodecStepText(CodecStep step, const std::string &kind, const std::string &detail = "");
// The step's sentence and the reason, as the failure grayconv reports.
Failure CodecFailure(CodecStep step, CodecReason reason, const std::string &kind, const std::string &detail = "");

} // namespace grayconv
