// grayconv's exit codes, shared by the commands and the program's entry.
#pragma once

namespace grayconv {

enum : int { kExitOk = 0, kExitFileFailed = 1, kExitUsage = 2 };

} // namespace grayconv
