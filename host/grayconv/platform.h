// The few services of the operating system grayconv needs beyond the C
// library. Paths and texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

enum class PathKind { Missing, File, Folder, Other };
PathKind KindOf(const std::string &path);
inline bool FileExists(const std::string &path) { return KindOf(path) != PathKind::Missing; }

// The whole file, at most maxBytes long. Throws Failure naming the reason
// (the system's text: no such file, access denied, ...).
std::vector<uint8_t> ReadWholeFile(const std::string &path, uint64_t maxBytes);
// Writes a temporary file beside `path` and renames it into place, so that an
// output is never left half-written; an existing device (a printer port,
// /dev/null under Wine) is written in place instead, never replaced. Without
// `overwrite`, an existing output is refused. Throws Failure with the system's
// reason.
void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool overwrite);
// Creates the folder and every missing parent. Throws Failure.
void MakeFolders(const std::string &path);
// The names in a folder (without "." and ".."), folders marked by a trailing '/'.
std::vector<std::string> ListFolder(const std::string &path);
// Whether two paths name the same file (as the file system compares names).
bool SamePath(const std::string &a, const std::string &b);
// Whether stderr is an interactive terminal (where a progress bar makes sense).
bool StderrIsTerminal();
// Processors this process may run on.
int ProcessorCount();

} // namespace grayconv
