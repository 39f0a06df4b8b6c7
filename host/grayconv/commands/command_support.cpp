#include "commands/command_support.h"

#include "commands/exit_codes.h"
#include "commands/file_list.h"
#include "commands/shard.h"
#include "formats/dds.h"
#include "formats/picture.h"
#include "formats/tga.h"
#include "services/platform.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>

namespace grayconv {

// The first call opens the codec and later ones reuse it, so a command that never asks for it does
// not open it. If open_ throws, codec_ stays unset and the next call tries again.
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

std::vector<uint8_t> ReadInput(const std::string &path, uint64_t *fileSize, size_t maxBytes) {
    switch (KindOf(path)) {
    case PathKind::Missing: throw Failure("no such file");
    case PathKind::Folder:
        throw Failure("a folder, not a file (a pattern such as \"" + JoinPath(path, "*.png") +
                      "\" converts the files in it; -r searches its subfolders too)");
    default: break;
    }
    // Room for the pixels plus a header: anything larger could not be converted anyway.
    const uint64_t limit = kMaxPixelBytes + (uint64_t(1) << 20);
    uint64_t size = 0;
    std::vector<uint8_t> bytes = ReadFileStart(path, maxBytes, fileSize ? UINT64_MAX : limit, size);
    if (fileSize) *fileSize = size;
    return bytes;
}

namespace {
Image DecodeImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec) {
    if (bytes.empty()) throw Failure("empty file");
    switch (const FileKind kind = SniffFileKind(bytes, name)) {
    case FileKind::Dds: {
        if (DdsBlockCompression(bytes).empty()) return ReadDds(bytes, codec.Formats());
        // The header's checks before the platform's decoder sees the file.
        Image shape = ReadDdsShape(bytes, codec.Formats(), bytes.size());
        return shape.textureType == kTexture2D ? DecodePicture(bytes, kind) : DecodeDdsFaces(bytes, std::move(shape));
    }
    case FileKind::Tga: return ReadTga(bytes);
    case FileKind::Unknown: throw Failure("not a file grayconv reads (unknown signature); " + std::string(kReadKinds));
    default: return DecodePicture(bytes, kind);
    }
}
} // namespace

Image LoadImageFile(const std::vector<uint8_t> &bytes, const std::string &name, Codec &codec) {
    Image image = DecodeImageFile(bytes, name, codec);
    StopIfInterrupted();
    return image;
}

std::string FileName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash, so Folder(path) + FileName(path) gives the path back; a bare name has
// an empty folder.
std::string Folder(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string Stem(const std::string &path) {
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Extension(const std::string &path) {
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    // Same rule as in Stem, so both split a name at the same dot and '.cache' has no extension.
    // The result includes the dot: 'Photo.PNG' gives '.png'.
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot);
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string JoinPath(const std::string &folder, const std::string &name) {
    // Adding a slash to an empty folder would turn a relative name into one at the root.
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

ParamsCopy::ParamsCopy(const CompressParams *from) {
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
        return false;
    }
}
} // namespace

// Finds out by trying: one single-pixel encode per registered format. Both lists keep the codec's
// order.
FormatList ListFormats(Codec &codec) {
    FormatList list{codec.Formats(), {}};
    for (uint32_t fourCC : list.registered)
        if (Encodable(codec, fourCC)) list.encodable.push_back(fourCC);
    return list;
}

// --- inputs -------------------------------------------------------------

namespace {
// walking: the identities of the folders from the pattern's down to this one,
// so that a link back to one of them (a loop) is not followed; other links are.
void Expand(const std::string &base, const std::string &subfolder, const std::string &pattern, bool recursive,
            std::vector<std::string> &walking, std::vector<Input> &out) {
    for (const std::string &entry : ListFolder(JoinPath(base, subfolder))) {
        // A trailing '/' marks a folder, and subfolder keeps it on the way down: entry 'b/' under
        // 'a/' recurses with 'a/b/', which a match there gets as its Input::subfolder.
        if (entry.back() == '/') {
            if (!recursive) continue;
            const std::string folder = JoinPath(base, subfolder + entry);
            const std::string identity = FolderIdentity(folder);
            if (!identity.empty() && std::find(walking.begin(), walking.end(), identity) != walking.end()) {
                std::fprintf(stderr, "grayconv: %s: skipped, a link back to a folder above it\n", folder.c_str());
                continue;
            }
            walking.push_back(identity);
            Expand(base, subfolder + entry, pattern, recursive, walking, out);
            // Taken off again so that walking holds just the current branch; a link to the same
            // folder from a sibling is still followed.
            walking.pop_back();
        } else if (MatchesPattern(pattern, entry)) {
            out.push_back(Input{JoinPath(base, subfolder + entry), subfolder, ""});
        }
    }
}

std::vector<std::string> ListedNames(const std::string &path) {
    try {
        return FileListNames(ReadInput(path), path);
    } catch (const Failure &e) {
        throw UsageError("cannot read the file list " + path + ": " + e.what());
    }
}
} // namespace

std::vector<Input> CollectInputs(const Arguments &args) {
    // Each name with the folder its outputs keep: a list's entries keep theirs.
    std::vector<std::pair<std::string, std::string>> names;
    for (const std::string &name : args.positional) names.emplace_back(name, "");
    if (auto list = args.Value("file-list"))
        for (const std::string &name : ListedNames(*list)) names.emplace_back(name, KeptFolder(name));
    std::vector<Input> inputs;
    for (const auto &[name, kept] : names) {
        const std::string pattern = FileName(name);
        if (pattern.find_first_of("*?") == std::string::npos) {
            inputs.push_back(Input{name, kept, ""});
            continue;
        }
        const size_t before = inputs.size();
        std::vector<std::string> walking{FolderIdentity(Folder(name))};
        Expand(Folder(name), "", pattern, args.Has("recursive"), walking, inputs);
        for (size_t i = before; i < inputs.size(); ++i) inputs[i].subfolder = kept + inputs[i].subfolder;
        if (inputs.size() == before) inputs.push_back(Input{name, kept, "no files match this pattern"});
    }
    if (inputs.empty()) throw UsageError("no input files");
    // One conversion per file, however many names lead to it.
    std::map<std::string, std::string> seen; // path key, the name that came first
    std::vector<Input> once;
    for (Input &input : inputs) {
        if (input.problem.empty()) {
            const auto [first, fresh] = seen.emplace(PathKey(input.path), input.path);
            if (!fresh) {
                std::fprintf(stderr, "grayconv: %s: note: the same file as %s, converted once\n",
                             Printable(input.path).c_str(), Printable(first->second).c_str());
                continue;
            }
        }
        once.push_back(std::move(input));
    }
    return once;
}

// --- outputs ------------------------------------------------------------

bool NamesFolder(const std::string &path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\' || KindOf(path) == PathKind::Folder);
}

void CheckOutputOptions(const Arguments &args, size_t inputCount) {
    if (args.Has("out") && args.Has("out-dir")) throw UsageError("give -o or --out-dir, not both");
    if (args.Has("out") && inputCount > 1 && !NamesFolder(*args.Value("out")))
        throw UsageError("-o names one output file; for several inputs name a folder (-o DIR/ or --out-dir DIR)");
}

// Puts the output beside the input unless -o or --out-dir says otherwise. Input 'in/a/x.tga' with
// subfolder 'a/', --out-dir 'out' and extension '.dds' gives 'out/a/x.dds'; with neither option it
// gives 'in/a/x.dds'. The extension has to bring its own dot.
std::string OutputFor(const Input &input, const Arguments &args, const std::string &extension) {
    const auto out = args.Value("out");
    std::string output;
    if (out && !NamesFolder(*out)) {
        output = *out;
    } else {
        std::string folder = Folder(input.path);
        if (auto dir = out ? out : args.Value("out-dir")) folder = JoinPath(*dir, input.subfolder);
        output = JoinPath(folder, Stem(input.path) + extension);
    }
    if (PathKey(output) == PathKey(input.path)) throw Failure("the output would replace the input (-o or --out-dir names another)");
    return output;
}

// Marks a clash in Input::problem instead of throwing, so just the clashing files fail. When
// 'a.png' and 'a.tga' both lead to 'a.dds', the first keeps it and the second is refused.
std::vector<Input> RefuseSharedOutputs(std::vector<Input> inputs, const Arguments &args, const std::string &extension) {
    // By path key, so that a batch of many files is not compared pair by pair.
    std::map<std::string, std::string> taken; // output's key, the input it is for
    std::set<std::string> read;               // the inputs' keys
    // A pass of its own, since an output may clash with an input that comes later in the list.
    // Inputs that already have a problem are not converted and so block nothing.
    for (const Input &input : inputs)
        if (input.problem.empty()) read.insert(PathKey(input.path));
    for (Input &input : inputs) {
        if (!input.problem.empty()) continue;
        std::string output;
        try {
            output = OutputFor(input, args, extension);
        } catch (const Failure &) {
            continue; // the conversion reports it
        }
        const std::string key = PathKey(output);
        // Written while the batch may still be reading it, or read after it was replaced.
        if (read.count(key)) {
            input.problem = output + " is also an input of this batch";
            continue;
        }
        const auto [claim, fresh] = taken.emplace(key, input.path);
        if (!fresh) input.problem = output + " is already the output of " + claim->second;
    }
    return inputs;
}

void RefuseExisting(const std::string &output, const Arguments &args) {
    if (KindOf(output) == PathKind::Folder) throw Failure("the output " + output + " is a folder");
    if (!args.Has("overwrite") && KindOf(output) != PathKind::Missing) throw Failure(output + " exists (-y overwrites it)");
}

void WriteOutput(const std::string &output, const std::vector<uint8_t> &bytes, const Arguments &args) {
    StopIfInterrupted();
    MakeFolders(Folder(output));
    WriteFileAtomically(output, bytes, args.Has("overwrite"));
}

// --- progress -----------------------------------------------------------

TerminalProgressBar::TerminalProgressBar(const Context &context)
    : ProgressBar(!context.quiet && StderrIsTerminal(), [](const std::string &text) {
          std::fputs(text.c_str(), stderr);
          std::fflush(stderr);
      }) {}

// --- batches ------------------------------------------------------------

void FileLog::Say(const std::string &line) {
    if (quiet) return;
    if (say) say(line + "\n");
    else out += line + "\n";
}

void FileLog::Note(const std::string &file, const std::string &note) {
    err += "grayconv: " + file + ": note: " + note + "\n";
}

namespace {

using BatchWork = std::function<void(const Input &, FileLog &, const ProgressFn &)>;

// One batch: worker threads take the files in turn, and the caller prints each
// file's messages once every file before it is done: the lines of the file
// whose turn it is as they come, so that its "reading" line precedes the bar.
class BatchRun {
public:
    BatchRun(const Context &context, const std::vector<Input> &inputs, const BatchWork &work)
        : context_(context), inputs_(inputs), work_(work), logs_(inputs.size()), early_(inputs.size()),
          done_(inputs.size(), 0), failed_(inputs.size(), 0), fractions_(inputs.size(), 0.0), bar_(context) {
        // mingw-w64's POSIX threads library sets a shared mutex up at its first
        // lock, and first locks from several threads at once can leave it
        // counting a reader that holds nothing: a retried file then runs
        // beside others. Set up here, before any worker starts.
        memory_.lock();
        memory_.unlock();
    }

    // A worker: the next file until none is left, or an interrupt came.
    void Work() {
        for (size_t i; NextFile(i);) {
            FileLog log;
            const bool ok = Convert(i, log);
            {
                // The conversion ran without lock_, so files proceed side by side; storing the log
                // and setting done_ under it lets the printer see both together. A failed file
                // gets fraction 1.0 too, so the bar still fills.
                std::lock_guard<std::mutex> hold(lock_);
                logs_[i] = std::move(log);
                failed_[i] = !ok;
                done_[i] = 1;
                SetFraction(i, 1.0);
            }
            finished_.notify_all();
        }
    }

    // Prints each file's messages in input order as they come; whether any file failed.
    bool PrintInOrder() {
        bool anyFailed = false;
        for (size_t i = 0; i < inputs_.size(); ++i) {
            // Under the lock, so that no redraw of the bar lands inside the lines.
            std::unique_lock<std::mutex> hold(lock_);
            head_ = i;
            Print(stdout, early_[i]);
            early_[i].clear();
            finished_.wait(hold, [&] { return done_[i] != 0; });
            anyFailed |= failed_[i] != 0;
            Print(stdout, logs_[i].out);
            Print(stderr, logs_[i].err);
            logs_[i] = FileLog();
        }
        return anyFailed;
    }

private:
    bool NextFile(size_t &i) {
        std::lock_guard<std::mutex> hold(lock_);
        if (Interrupted()) {
            // The files not begun have nothing to say.
            for (; next_ < inputs_.size(); ++next_) done_[next_] = 1;
            finished_.notify_all();
        }
        if (next_ == inputs_.size()) return false;
        i = next_++;
        return true;
    }

    // Under the lock.
    void Print(FILE *stream, const std::string &text) {
        if (text.empty()) return;
        bar_.Finish();
        std::fputs(Printable(text).c_str(), stream);
        std::fflush(stream);
    }

    // The work on one file; whether it succeeded (log holds its messages either way).
    bool Convert(size_t i, FileLog &log) {
        auto run = [&] {
            log = FileLog();
            log.quiet = context_.quiet;
            log.say = [this, i](const std::string &line) {
                std::lock_guard<std::mutex> hold(lock_);
                if (i == head_) Print(stdout, line);
                else early_[i] += line;
            };
            StopIfInterrupted();
            if (!inputs_[i].problem.empty()) throw Failure(inputs_[i].problem);
            work_(inputs_[i], log, [&, i](double f) {
                if (Interrupted()) return; // the bar stays as it is while the run stops
                std::lock_guard<std::mutex> hold(lock_);
                SetFraction(i, f);
            });
        };
        try {
            try {
                std::shared_lock<std::shared_mutex> beside(memory_);
                run();
            } catch (const std::bad_alloc &) {
                // The 32-bit address space ran out beside the other files:
                // again alone, as in a sequential run.
                std::unique_lock<std::shared_mutex> alone(memory_);
                run();
            }
            return true;
        } catch (const std::exception &e) {
            // An interrupted file is no failure of its own: the run says it stopped.
            if (!Interrupted()) log.err += "grayconv: " + inputs_[i].path + ": " + e.what() + "\n";
            return false;
        }
    }

    void SetFraction(size_t i, double f) { // under the lock
        // Adds just the change, so total_ stays the sum of fractions_ and a retry that starts over
        // moves it back. With 4 files, one going from 0 to 0.5 adds 0.5 and moves the bar by
        // 0.125.
        total_ += f - fractions_[i];
        fractions_[i] = f;
        bar_.Update(total_ / double(inputs_.size()));
    }

    const Context &context_;
    const std::vector<Input> &inputs_;
    const BatchWork &work_;
    std::mutex lock_;
    std::shared_mutex memory_; // shared by the files converted at once; held alone by a retried one
    std::condition_variable finished_;
    std::vector<FileLog> logs_;
    std::vector<std::string> early_; // lines said before the file's turn to print came
    std::vector<char> done_, failed_;
    std::vector<double> fractions_;
    double total_ = 0;
    size_t next_ = 0, head_ = 0;
    TerminalProgressBar bar_;
};

// The inputs this run converts: all of them, or its part of the batch with --shard.
std::vector<Input> ThisShard(const std::vector<Input> &inputs, const Arguments &args) {
    const auto shard = args.Value("shard");
    if (!shard) return inputs;
    std::vector<std::string> names;
    for (const Input &input : inputs) names.push_back(input.path);
    std::vector<Input> part;
    for (size_t i : ShardMembers(names, ParseShard(*shard))) part.push_back(inputs[i]);
    return part;
}

} // namespace

int RunBatch(const Context &context, const Arguments &args, const std::vector<Input> &inputs, const BatchWork &work) {
    const std::vector<Input> batch = ThisShard(inputs, args);
    // No more threads than files: 8 jobs for 3 files start 3. An empty shard starts none, and
    // PrintInOrder then returns at once, which gives kExitOk.
    const int jobs = int(std::min<size_t>(size_t(args.Integer("jobs", ProcessorCount(), 1, 64)), batch.size()));
    BatchRun run(context, batch, work);
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) threads.emplace_back([&] { run.Work(); });
    // Prints while the workers run and returns after the last file; joining them next keeps run
    // alive until no worker can touch it.
    const bool anyFailed = run.PrintInOrder();
    for (std::thread &t : threads) t.join();
    return anyFailed ? kExitFileFailed : kExitOk;
}

} // namespace grayconv
