/*
 * Puts together the text of a codec failure from two independent parts: the step that was under
 * way and the reason for the refusal. CodecFailure joins them with a colon; the two text functions
 * can also be used alone. Both switches name every enumerator and have no default, so a compiler
 * that warns about unhandled enumerators points here when one is added.
 */
#include "formats/codec_messages.h"

namespace grayconv {

const char *CodecReasonText(CodecReason reason) {
    switch (reason) {
    case CodecReason::NoCodec: return "the platform has no codec for it";
    case CodecReason::UnknownFormat: return "its format is not one the platform knows";
    case CodecReason::DamagedHeader: return "its header is damaged";
    case CodecReason::DamagedImageData: return "its image data is damaged";
    case CodecReason::NoPicture: return "it holds no picture";
    case CodecReason::CutShort: return "the file ends before its data does (cut short)";
    case CodecReason::UnreadableLayout: return "its pixel layout is not one the platform reads";
    case CodecReason::DamagedData: return "its data is damaged";
    case CodecReason::CannotDo: return "the platform cannot do that with it";
    case CodecReason::OutOfMemory: return "out of memory";
    case CodecReason::Refused: return "the platform refused it";
    case CodecReason::DamagedOrCutShort: return "its data is damaged or cut short";
    // Leaves the switch to share the fallback with values outside the enumeration.
    case CodecReason::NoReason: break;
    }
    return "the platform gives no reason";
}

// `kind` and `detail` are used only by the steps whose sentence has room for them; the others
// ignore what is passed.
std::string CodecStepText(CodecStep step, const std::string &kind, const std::string &detail) {
    switch (step) {
    case CodecStep::StartCodecs: return "the platform's imaging codecs are not available";
    case CodecStep::MakeStream: return "cannot make a stream";
    case CodecStep::Open: return "the platform's imaging codecs cannot read this " + kind + " file";
    case CodecStep::FindPicture: return "unreadable " + kind + ": the platform's decoder finds no picture in it";
    case CodecStep::ReadFrame: return "unreadable " + kind;
    case CodecStep::MakeConverter: return "cannot make a format converter";
    case CodecStep::Convert:
        // With kind "TIFF" and detail "X" this reads "the platform cannot convert the TIFF file's
        // pixels (X) to 32-bit BGRA"; an empty detail drops the brackets too.
        return "the platform cannot convert the " + kind + " file's pixels" + (detail.empty() ? "" : " (" + detail + ")") +
               " to 32-bit BGRA";
    case CodecStep::ReadPixels: return "unreadable " + kind + ": the platform's decoder stopped inside the pixels";
    case CodecStep::DdsAsOnePicture: return "the platform's decoder reads this DDS file only as one picture";
    // The number ends the sentence, so an empty detail would leave it unfinished; the slice step
    // is the same.
    case CodecStep::DdsFace: return "unreadable DDS: the platform's decoder finds no face " + detail;
    case CodecStep::DdsSlice: return "unreadable DDS: the platform's decoder finds no slice " + detail;
    case CodecStep::DdsFaceSize: return "unreadable DDS: the platform's decoder gives " + detail + " a size the header does not";
    case CodecStep::ZeroSize: return "unreadable " + kind + ": a size of 0 pixels";
    case CodecStep::NoEncoder: return "the platform has no " + kind + " encoder";
    case CodecStep::StartEncoder: return "the encoder failed to start";
    case CodecStep::StartFrame: return "the encoder failed to start a frame";
    case CodecStep::EncodeSize: return "the encoder refused the size";
    case CodecStep::EncodeLayout: return "the encoder refused the pixel format";
    case CodecStep::Encode: return "the encoder failed";
    case CodecStep::EncodedOutput: return "the encoder's output is lost";
    }
    // Only for a value outside the enumeration; CodecFailure would then begin with the colon.
    return "";
}

// ReadFrame with DamagedHeader and kind "PNG" gives "unreadable PNG: its header is damaged".
Failure CodecFailure(CodecStep step, CodecReason reason, const std::string &kind, const std::string &detail) {
    return Failure(CodecStepText(step, kind, detail) + ": " + CodecReasonText(reason));
}

} // namespace grayconv
