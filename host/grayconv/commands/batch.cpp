#include "commands/batch.h"

#include "commands/exit_codes.h"
#include "commands/shard.h"
#include "pictures/work_pool.h"
#include "services/platform.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace grayconv {

TerminalProgressBar::TerminalProgressBar(const Context &context)
    : ProgressBar(!context.quiet && StderrIsTerminal(), [](const std::string &text) {
          std::fputs(text.c_str(), stderr);
          std::fflush(stderr);
      }) {}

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

// One batch: the pool's threads take the files in turn, and the caller prints each
// file's messages once every file before it is done: the lines of the file
// whose turn it is as they come, so that its "reading" line precedes the bar.
class BatchRun {
public:
    BatchRun(const Context &context, const std::vector<Input> &inputs, const BatchWork &work)
        : context_(context), inputs_(inputs), work_(work), logs_(inputs.size()), early_(inputs.size()),
          done_(inputs.size(), 0), failed_(inputs.size(), 0), fractions_(inputs.size(), 0.0), bar_(context) {
        // Taken once here, before any file: mingw's threads runtime sets up a
        // reader-writer lock at its first use, and files that all start at
        // once (the pool's threads wake together) could each set up one of their
        // own, so that a file retried alone would not wait for the others.
        std::unique_lock<std::shared_mutex> first(memory_);
    }

    // A worker: the next file until none is left, or an interrupt came.
    void Work() {
        for (size_t i; NextFile(i);) {
            FileLog log;
            const bool ok = Convert(i, log);
            {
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
    const auto shard = args.Value(Opt::Shard);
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
    const int jobs = int(std::min<size_t>(size_t(args.Integer(Opt::Jobs, ProcessorCount(), 1, 64)), batch.size()));
    BatchRun run(context, batch, work);
    // -j workers on the pool (more threads than processors when asked); the
    // rows of their filters take the pool's threads left idle.
    SetPoolThreads(size_t(jobs));
    std::thread runner([&] { ParallelFor(size_t(jobs), [&](size_t, size_t) { run.Work(); }, size_t(jobs)); });
    const bool anyFailed = run.PrintInOrder();
    runner.join();
    return anyFailed ? kExitFileFailed : kExitOk;
}

} // namespace grayconv
