// What the commands share: the run's context, file input and output naming,
// the progress bar.
#pragma once

#include "cli.h"
#include "codec.h"
#include "image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grayconv {

class Context {
public:
    explicit Context(std::function<std::unique_ptr<Codec>()> open) : open_(std::move(open)) {}
    Codec &Plugin(); // loaded on first use
    bool quiet = false;

private:
    std::function<std::unique_ptr<Codec>()> open_;
    std::unique_ptr<Codec> codec_;
};

// "reading ..." / "writing ..." lines; nothing with --quiet.
void Say(const Context &context, const std::string &line);
// One line per failing file, naming it and the reason.
void ReportFailure(const std::string &file, const std::string &reason);

// The file's bytes. With fileSize, its size goes there, only the first
// maxBytes are read and a file beyond the memory limit is not refused.
std::vector<uint8_t> ReadInput(const std::string &path, uint64_t *fileSize = nullptr, size_t maxBytes = SIZE_MAX);
// Any file grayconv reads as the host's image (name: for the kinds without a
// signature); Failure when it is none of them.
Image LoadImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec);
inline constexpr const char *kReadKinds = "read are DDS, PNG, JPEG, BMP, TIFF, GIF, ICO and TGA";

std::string FileName(const std::string &path);      // after the last / or backslash
std::string Stem(const std::string &path);          // file name without its extension
std::string Extension(const std::string &path);     // ".dds", lower case; "" when none
std::string JoinPath(const std::string &folder, const std::string &name);

// A copy of the plug-in's current parameter record, so that option text never
// changes the persisted one. Record() is null when the plug-in hands out none.
class ParamsCopy {
public:
    explicit ParamsCopy(Codec &codec);
    CompressParams *Record() { return hasRecord_ ? &params_ : nullptr; }

private:
    CompressParams params_{};
    bool hasRecord_ = false;
};

// Without -y, an existing output fails its file before any work is done.
void RefuseExisting(const std::string &output, const Arguments &args);

// The output for an input: -o as given, else the input's stem plus `extension`
// in --out-dir (created when missing) or beside the input.
std::string OutputFor(const std::string &input, const Arguments &args, const std::string &extension);
// Usage checks shared by the converting commands: -o names a single output.
void CheckOutputOptions(const Arguments &args);

// A bar on stderr when it is a terminal and --quiet is not given.
class ProgressBar {
public:
    explicit ProgressBar(const Context &context);
    ~ProgressBar() { Finish(); }
    void Update(double fraction);
    void Finish();
    ProgressFn Callback() {
        return [this](double f) { Update(f); };
    }

private:
    bool enabled_;
    int shown_ = -1;
};

} // namespace grayconv
