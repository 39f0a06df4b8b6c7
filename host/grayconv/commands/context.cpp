/*
 * Supplies what the commands have in common: a codec opened on demand, the interrupt check,
 * terminal messages and work on parameter records. ListFormats finds out what can be encoded by
 * trying each registered format on a ParamsCopy, whereas ApplyToRecord passes on the caller's own
 * record, so that the change stays in it.
 */
#include "commands/context.h"

#include "services/platform.h"

#include <cstdio>

namespace grayconv {

Codec &Context::Plugin() {
    if (!codec_) codec_ = open_();
    return *codec_;
}

void StopIfInterrupted() {
    if (Interrupted()) throw Interrupt();
}

std::string Printable(const std::string &text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below. The
        // cast lets UTF-8 names through unchanged, while an escape byte comes out as \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || (byte >= 0x20 && byte != 0x7F)) {
            out += c;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, c == '\r' ? "\\r" : c == '\t' ? "\\t" : "\\x%02X", byte);
        out += escape;
    }
    return out;
}

void Say(const Context &context, const std::string &line) {
    if (!context.quiet) std::printf("%s\n", Printable(line).c_str());
    std::fflush(stdout);
}

void ReportFailure(const std::string &file, const std::string &reason) {
    if (Interrupted()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "grayconv: %s: %s\n", Printable(file).c_str(), Printable(reason).c_str());
    std::fflush(stderr);
}

ParamsCopy::ParamsCopy(const CompressParams *from) {
    // With a null source hasRecord_ stays false and Record() answers null, although params_
    // exists.
    if (from) {
        params_ = *from;
        hasRecord_ = true;
    }
}

namespace {
// Whether the plug-in encodes a one-pixel texture into the format, on a copy of its record.
bool Encodable(Codec &codec, uint32_t fourCC) {
    ParamsCopy params(codec);
    try {
        codec.Encode(MakeBgra8(1, 1, Opaque), params.Record(), FourCCOptionText(FourCCText(fourCC)), {});
        return true;
    } catch (const Failure &) {
        // Only a Failure means that the format cannot be encoded; other exceptions go on to the
        // caller.
        return false;
    }
}
} // namespace

FormatList ListFormats(Codec &codec) {
    FormatList list{codec.Formats(), {}};
    for (uint32_t fourCC : list.registered)
        if (Encodable(codec, fourCC)) list.encodable.push_back(fourCC);
    return list;
}

void ApplyToRecord(Codec &codec, CompressParams *record, const std::string &text) {
    Image empty;
    empty.width = empty.height = 1;
    // The conversion returned is dropped; the call is made for its effect on record.
    codec.Encode(empty, record, text, {});
}

std::string Number(double v, const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

} // namespace grayconv
