// Running a batch: its files on the pool's threads, their messages in input
// order, the progress bar over all of them.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"
#include "commands/inputs.h"
#include "commands/progress.h"
#include "services/codec.h"

#include <functional>
#include <string>
#include <vector>

namespace grayconv {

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
