// The few services of the operating system grayconv needs beyond the C library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

bool FileExists(const std::string &path);
// Writes a temporary file beside `path` and renames it into place, so that an
// output is never left half-written. Without `overwrite`, the rename refuses an
// existing file. Throws Failure.
void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool overwrite);
// Creates the folder (one level) when it does not exist. Throws Failure.
void MakeFolder(const std::string &path);
// Whether stderr is an interactive terminal (where a progress bar makes sense).
bool StderrIsTerminal();

} // namespace grayconv
