// What the commands share: the run's context, the inputs of a batch and how
// they are run, output naming, the progress bar.
#pragma once

#include "commands/cli.h"
#include "commands/option_check.h"
#include "commands/progress.h"
#include "pictures/image.h"
#include "services/codec.h"

#include <cstdint>
#include <exception>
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

// An interrupt (Ctrl-C, a termination request) seen at a safe point of the run.
class Interrupt : public std::exception {
public:
    const char *what() const noexcept override { return "interrupted"; }
};
// Throws Interrupt once Interrupted() answers: called between the steps of a
// conversion, so that an interrupted run stops before its next long one.
void StopIfInterrupted();
// A message's text with its control characters (a CR in a listed name, an
// escape) spelt out, so that no name can rewrite the terminal's line.
std::string Printable(const std::string &text);

// "reading ..." / "writing ..." lines; nothing with --quiet.
void Say(const Context &context, const std::string &line);
// One line per failing file, naming it and the reason; none once the run is
// interrupted (what failed then, the interrupt cut short).
void ReportFailure(const std::string &file, const std::string &reason);

// The file's bytes; Failure says what is wrong (missing, a folder, too large).
// With fileSize, its size goes there, only the first maxBytes are read and a
// file beyond the memory limit is not refused.
std::vector<uint8_t> ReadInput(const std::string &path, uint64_t *fileSize = nullptr, size_t maxBytes = SIZE_MAX);
// Any file grayconv reads as the host's image (name: for the kinds without a
// signature); Failure when it is none of them.
Image LoadImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec);
inline constexpr const char *kReadKinds = "read are DDS, PNG, JPEG, BMP, TIFF, GIF, ICO and TGA";

std::string FileName(const std::string &path);      // after the last / or backslash
std::string Folder(const std::string &path);        // up to and with the last / or backslash
std::string Stem(const std::string &path);          // file name without its extension
std::string Extension(const std::string &path);     // ".dds", lower case; "" when none
std::string JoinPath(const std::string &folder, const std::string &name);

// A copy of a parameter record, so that option text never changes the
// persisted one. Record() is null when the plug-in hands out none.
class ParamsCopy {
public:
    explicit ParamsCopy(Codec &codec) : ParamsCopy(codec.CurrentParams()) {}
    explicit ParamsCopy(const CompressParams *from);
    CompressParams *Record() { return hasRecord_ ? &params_ : nullptr; }

private:
    CompressParams params_{};
    bool hasRecord_ = false;
};

// The formats the plug-in registered, and those it encodes into (each tried on
// a one-pixel texture and a copy of its record).
FormatList ListFormats(Codec &codec);

// One input of a batch: a file named on the command line, in --file-list, or
// found by a pattern (a file named twice is converted once); `subfolder` is
// kept below the output folder: the folder a --file-list entry is written with
// (KeptFolder), then where -r found it below the pattern's folder.
struct Input {
    std::string path, subfolder;
    std::string problem; // set when the name matched nothing
};
// The positional names and --file-list's lines; patterns (* and ?, in the
// file name) are expanded here, in subfolders too with -r. Usage error when
// there is none at all.
std::vector<Input> CollectInputs(const Arguments &args);

// The output for an input: -o as given, else the input's stem plus
// `extension` in the output folder (-o or --out-dir naming a folder) or
// beside the input. Throws Failure when it would replace the input.
std::string OutputFor(const Input &input, const Arguments &args, const std::string &extension);
// Inputs whose output is also that of an earlier input (a.png and a.dds both
// give a.dds with --out-dir), or another input of the batch (a.png gives a.dds
// beside it), fail instead of racing the conversion that writes or reads it.
std::vector<Input> RefuseSharedOutputs(std::vector<Input> inputs, const Arguments &args, const std::string &extension);
// Whether an output path names a folder: an existing one, or one ending in a separator.
bool NamesFolder(const std::string &path);
// Usage checks shared by the converting commands: -o names a single output file.
void CheckOutputOptions(const Arguments &args, size_t inputCount);
// Writes the output, creating its folder and every missing parent.
void WriteOutput(const std::string &output, const std::vector<uint8_t> &bytes, const Arguments &args);
// Without -y, an existing output fails its file before any work is done.
void RefuseExisting(const std::string &output, const Arguments &args);

// The progress bar on stderr when it is a terminal and --quiet is not given.
class TerminalProgressBar : public ProgressBar {
public:
    explicit TerminalProgressBar(const Context &context);
};

// What one file of a batch has to say, printed when it and every file before it are done.
struct FileLog {
    std::string out, err;
    bool quiet = false;
    std::function<void(const std::string &)> say; // where Say's lines go; unset: into out
    void Say(const std::string &line);                          // stdout, unless --quiet
    void Note(const std::string &file, const std::string &note); // stderr
};

// Runs work on every input (with --shard, on those of its part), `jobs` files
// at once (-j; default: the processors), each file's messages in input order.
// A file that fails is reported and the others go on; the exit code is that of
// a sequential run (a file that runs out of memory beside others is run again
// alone).
int RunBatch(const Context &context, const Arguments &args, const std::vector<Input> &inputs,
             const std::function<void(const Input &, FileLog &, const ProgressFn &)> &work);

} // namespace grayconv
