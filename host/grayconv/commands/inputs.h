// The inputs of a batch, from the command line, --file-list and patterns.
#pragma once

#include "commands/cli.h"

#include <string>
#include <vector>

namespace grayconv {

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

} // namespace grayconv
