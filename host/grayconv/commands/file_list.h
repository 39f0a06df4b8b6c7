// --file-list: more inputs of a batch, one name or pattern per line, and the
// folder of each that its output keeps below the output folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

// The names in a list file's bytes: UTF-8 (a byte-order mark is skipped), or
// UTF-16 little- or big-endian with its byte-order mark (what Windows
// PowerShell's > writes). Lines end in LF, CR LF or CR; spaces and tabs around
// a name are dropped; blank lines and lines starting with # are skipped. Throws
// UsageError naming `listName` and the line of a NUL character, of a
// byte-order mark after the start, or of a broken UTF-16 sequence.
std::vector<std::string> FileListNames(const std::vector<uint8_t> &bytes, const std::string &listName);

// The folder of a list entry that its output keeps below the output folder,
// "." and ".." resolved ("a/./b/../c/t.png" keeps "a/c/"). "" for an entry
// that is absolute, names a drive, or climbs above the current folder, which
// goes into the output folder under its name alone: no entry can lead outside it.
std::string KeptFolder(const std::string &entry);

} // namespace grayconv
