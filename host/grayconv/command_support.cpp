/*
 * Supplies the steps that commands share around the codec: reading files, recognising them, naming
 * outputs, reporting and drawing progress. Bytes go from ReadInput to LoadImageFile, which picks a
 * reader by file kind, while OutputFor and RefuseExisting settle where a result may go. Problems
 * surface as Failure for a file or UsageError for the command line. Ordinary lines go to stdout,
 * failures and the bar to stderr, with flushes keeping the two in order.
 */
#include "command_support.h"

#include "dds.h"
#include "picture.h"
#include "platform.h"
#include "tga.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace grayconv {

Codec &Context::Plugin() {
    // If open_ throws, codec_ stays empty and the next call tries again. Context owns the codec,
    // so the returned reference lasts as long as the Context.
    if (!codec_) codec_ = open_();
    return *codec_;
}

void Say(const Context &context, const std::string &line) {
    if (!context.quiet) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void ReportFailure(const std::string &file, const std::string &reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "grayconv: %s: %s\n", file.c_str(), reason.c_str());
}

std::vector<uint8_t> ReadInput(const std::string &path, uint64_t *fileSize, size_t maxBytes) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) throw Failure(std::string("cannot open: ") + std::strerror(errno));
    // Room for the pixels plus a header: anything larger could not be converted anyway.
    const uint64_t limit = kMaxPixelBytes + (uint64_t(1) << 20);
    const long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    // The size limit binds only callers that pass no fileSize; the others may look at the start of
    // a file of greater length.
    if (size < 0 || (uint64_t(size) > limit && !fileSize)) {
        std::fclose(f);
        throw Failure(size < 0 ? "unreadable (not a file, or larger than 2 GiB)"
                               : "too large: more than " + ByteCountText(limit));
    }
    if (fileSize) *fileSize = uint64_t(size);
    std::vector<uint8_t> bytes(std::min(static_cast<size_t>(size), maxBytes));
    std::fseek(f, 0, SEEK_SET);
    // An empty file passes here, zero bytes wanted and zero read; LoadImageFile is what refuses
    // it.
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) throw Failure("unreadable");
    return bytes;
}

Image LoadImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec) {
    if (bytes.empty()) throw Failure("empty file");
    switch (const FileKind kind = SniffFileKind(bytes, name)) {
    case FileKind::Dds:
        // Block-compressed DDS data goes to the picture decoder; other DDS files go to ReadDds
        // together with the plug-in's format list.
        if (DdsBlockCompression(bytes).empty()) return ReadDds(bytes, codec.Formats());
        return DecodePicture(bytes, kind);
    case FileKind::Tga: return ReadTga(bytes);
    case FileKind::Unknown: throw Failure("not a file grayconv reads (unknown signature); " + std::string(kReadKinds));
    default: return DecodePicture(bytes, kind);
    }
}

std::string FileName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string &path) {
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    // A leading dot belongs to the name: ".dds" is its own stem, while "a.tar.gz" gives "a.tar".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Extension(const std::string &path) {
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot);
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string JoinPath(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

ParamsCopy::ParamsCopy(Codec &codec) {
    if (const CompressParams *current = codec.CurrentParams()) {
        params_ = *current;
        hasRecord_ = true;
    }
}

void RefuseExisting(const std::string &output, const Arguments &args) {
    if (!args.Has("overwrite") && FileExists(output)) throw Failure(output + " exists (-y overwrites it)");
}

void CheckOutputOptions(const Arguments &args) {
    if (args.Has("out") && args.Has("out-dir")) throw UsageError("give -o or --out-dir, not both");
    if (args.Has("out") && args.positional.size() > 1)
        throw UsageError("-o names one output; use --out-dir for several inputs");
    if (args.positional.empty()) throw UsageError("no input files");
}

std::string OutputFor(const std::string &input, const Arguments &args, const std::string &extension) {
    if (auto out = args.Value("out")) return *out;
    std::string folder;
    if (auto dir = args.Value("out-dir")) {
        MakeFolder(*dir);
        folder = *dir;
    } else {
        const size_t slash = input.find_last_of("/\\");
        // Keeps the trailing separator, so JoinPath adds none.
        folder = slash == std::string::npos ? "" : input.substr(0, slash + 1);
    }
    const std::string output = JoinPath(folder, Stem(input) + extension);
    // Encoding a.dds without -o or --out-dir would name a.dds again, so it stops here even with
    // -y.
    if (output == input) throw Failure("the output would replace the input (-o or --out-dir names another)");
    return output;
}

ProgressBar::ProgressBar(const Context &context) : enabled_(!context.quiet && StderrIsTerminal()) {}

void ProgressBar::Update(double fraction) {
    if (!enabled_) return;
    const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100.0);
    // Redraws only when the whole percent changes, however often the codec calls back. At 37
    // percent, 37 * 40 / 100 gives 14 hashes and leaves 26 dots.
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r  [%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kWidth - filled), '.').c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    // A negative shown_ means no bar is on screen, so a second call, such as the destructor's,
    // does nothing.
    if (!enabled_ || shown_ < 0) return;
    // 52 blanks cover the 49 columns that Update draws.
    std::fprintf(stderr, "\r%*s\r", 52, "");
    std::fflush(stderr);
    shown_ = -1;
}

} // namespace grayconv
