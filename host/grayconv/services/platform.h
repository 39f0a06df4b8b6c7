// The few services of the operating system grayconv needs beyond the C
// library, defined once per platform: win32/ (paths and texts UTF-8) and posix/
// (paths are the system's bytes, passed through unchanged; texts UTF-8).
#pragma once

#include "formats/file_kind.h"
#include "pictures/pixel_layout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace grayconv {

enum class PathKind { Missing, File, Folder, Other };
PathKind KindOf(const std::string &path);

// The first maxBytes of the file (all of it when it is shorter) and its whole
// size. A file larger than refuseAbove is refused before anything is read.
// Throws Failure naming the reason (the system's text: access denied, ...).
std::vector<uint8_t> ReadFileStart(const std::string &path, size_t maxBytes, uint64_t refuseAbove, uint64_t &fileSize);
// Writes a temporary file beside `path` and renames it into place, so that an
// output is never left half-written; an existing device (a printer port,
// /dev/null under Wine) is written in place instead, never replaced. Without
// `overwrite`, an existing output is refused. Throws Failure with the system's
// reason. Once Interrupted() answers, nothing more is written: the temporary
// file is removed instead of renamed, and Failure thrown.
void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool overwrite);
// Creates the folder and every missing parent. Throws Failure.
void MakeFolders(const std::string &path);
// The names in a folder (without "." and ".."), folders marked by a trailing '/';
// links that lead to nothing are left out.
std::vector<std::string> ListFolder(const std::string &path);
// The links in a folder that lead to nothing, which ListFolder leaves out; none
// where the system shows none (under Wine).
std::vector<std::string> DanglingLinks(const std::string &path);
// What names a folder whatever the path to it (through links too): its volume
// and file index; "" when it cannot be opened.
std::string FolderIdentity(const std::string &path);
// What two paths naming the same file share: the full path, case folded as the
// file system compares names.
std::string PathKey(const std::string &path);
// Watches the system's interrupts (Ctrl-C, a termination request, the console closing): once one
// arrives, Interrupted() answers the exit code it asks for and the run stops at its next safe point.
void WatchInterrupts();
// 0 until an interrupt arrives; then 130 (Ctrl-C / SIGINT) or 143 (termination / SIGTERM / console close).
int Interrupted();

// Whether stderr is an interactive terminal (where a progress bar makes sense).
bool StderrIsTerminal();
// Processors this process may run on.
int ProcessorCount();
// Gives the whole pages inside [begin, begin + size) back to the system; the
// memory stays the caller's, its bytes from then on zeros or what they were.
// For a large buffer whose bytes are copied and which is about to be freed.
void DiscardPages(void *begin, size_t size);

// The platform's imaging codecs. DecodePicture reads the first frame of a
// picture (or level 0 of a block-compressed DDS) into a 2D, one-level Bgra8
// image, Bgra16 when its samples are wider than 8 bits; the size is checked
// against the read limit before the pixels are decoded. Throws Failure naming
// what the platform lacks or refused.
Image DecodePicture(const std::vector<uint8_t> &file, FileKind kind);
// Level 0 of every face or slice of a block-compressed cube map or volume,
// into the shape ReadDdsShape gave (the chain is the caller's to build).
Image DecodeDdsFaces(const std::vector<uint8_t> &file, Image shape);
// The size of the first frame and the name of its pixel format, without decoding its pixels.
std::string DescribePicture(const std::vector<uint8_t> &file, PictureSize &size);

struct WrittenPicture {
    std::vector<uint8_t> bytes;
    PixelLayout layout;
};
// One level as a PNG, TIFF or BMP in the smallest layout that holds its pixels
// exactly and that a writer takes: grayconv's own writers where the platform's
// encoders lack the layout or get it wrong, else the platform's encoder
// (write_picture.cpp, the one choice every platform shares). Throws Failure
// when none takes any.
WrittenPicture WritePicture(const Surface &level, ChannelFormat format, OutputKind kind);
// The platform's encoder of the kind, for one layout; nullopt when it does not
// take the layout as it is. Throws Failure when it fails.
std::optional<std::vector<uint8_t>> EncodeWithPlatform(const Surface &level, PixelLayout layout, OutputKind kind);

} // namespace grayconv
