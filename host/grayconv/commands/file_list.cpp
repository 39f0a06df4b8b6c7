/*
 * Turns the bytes of a list file into input names, and a name into the folder its output keeps.
 * FileListNames first has ListText bring the bytes to UTF-8, then splits, checks and trims the
 * lines, so the line rules exist once for every encoding. FromUtf16 counts lines itself, because
 * its errors come up before the text is split. KeptFolder works on the text of a name alone and
 * never looks at the disk.
 */
#include "commands/file_list.h"

#include "commands/cli.h"

#include <algorithm>
#include <cstddef>

namespace grayconv {

namespace {

// Builds the error for the caller to throw; line counts from 1.
UsageError LineError(const std::string &listName, size_t line, const std::string &what) {
    return UsageError("the file list " + listName + ": line " + std::to_string(line) + " " + what);
}

// The first byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// Surrogates must be joined before they get here, as FromUtf16 does.
void AppendUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
        out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    }
}

// UTF-16 after its byte-order mark, as UTF-8.
std::string FromUtf16(const std::vector<uint8_t> &bytes, bool bigEndian, const std::string &listName) {
    std::string out;
    size_t line = 1;
    // Reads two bytes, so the caller must first check that at + 1 lies inside the list.
    auto unit = [&](size_t at) {
        return bigEndian ? uint32_t(bytes[at]) << 8 | bytes[at + 1] : uint32_t(bytes[at + 1]) << 8 | bytes[at];
    };
    for (size_t at = 2; at < bytes.size(); at += 2) {
        if (at + 1 == bytes.size()) throw LineError(listName, line, "ends in half a UTF-16 character");
        uint32_t c = unit(at);
        if (c >= 0xD800 && c < 0xE000) {
            // With no full unit left, low becomes 0, which fails the range test below, so a pair
            // cut off by the end of the file is reported as unpaired.
            const uint32_t low = at + 3 < bytes.size() ? unit(at + 2) : 0;
            if (c >= 0xDC00 || low < 0xDC00 || low >= 0xE000)
                throw LineError(listName, line, "holds a broken UTF-16 character (an unpaired surrogate)");
            // Each half gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low half; the loop's own step covers the high one.
            at += 2;
        }
        // A CR directly before an LF is not counted, so CR LF ends one line, the same as in
        // FileListNames.
        line += c == '\n' || (c == '\r' && !(at + 3 < bytes.size() && unit(at + 2) == '\n'));
        AppendUtf8(out, c);
    }
    return out;
}

std::string ListText(const std::vector<uint8_t> &bytes, const std::string &listName) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return FromUtf16(bytes, false, listName);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return FromUtf16(bytes, true, listName);
    // Editors on Windows often start a UTF-8 text with a byte-order mark.
    const size_t start = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    return std::string(bytes.begin() + std::ptrdiff_t(start), bytes.end());
}

// Blanks inside a name stay, and a line of blanks alone gives an empty string.
std::string Trimmed(const std::string &line) {
    const char *const blanks = " \t";
    const size_t first = line.find_first_not_of(blanks);
    return first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::vector<std::string> FileListNames(const std::vector<uint8_t> &bytes, const std::string &listName) {
    const std::string text = ListText(bytes, listName);
    std::vector<std::string> names;
    size_t line = 0;
    // start may equal the size, which gives one last empty line after a final line end; it is
    // skipped below. The next start is then past the size and ends the loop.
    for (size_t start = 0; start <= text.size(); ++line) {
        // Lines end in LF, CR LF, or CR alone (as old Mac editors write them).
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string raw = text.substr(start, end - start);
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        // The system would read the name only up to a NUL.
        if (raw.find('\0') != std::string::npos)
            throw LineError(listName, line + 1, "holds a NUL character (a list in UTF-16 needs its byte-order mark)");
        // Lists joined by concatenation carry the second one's mark into a name.
        if (raw.find("\xEF\xBB\xBF") != std::string::npos)
            throw LineError(listName, line + 1, "holds a byte-order mark (U+FEFF), which only the first line may start with");
        const std::string name = Trimmed(raw);
        // Tested after trimming, so an indented # also starts a comment.
        if (!name.empty() && name[0] != '#') names.push_back(name);
    }
    return names;
}

// Only parts followed by a slash of either kind count as folders, so the file name or pattern at
// the end is left out. The result is empty or ends in "/", ready to be put before a subfolder.
std::string KeptFolder(const std::string &entry) {
    const bool absolute = !entry.empty() && (entry[0] == '/' || entry[0] == '\\');
    const bool drive = entry.size() >= 2 && entry[1] == ':';
    if (absolute || drive) return "";
    std::vector<std::string> kept;
    size_t start = 0;
    for (size_t end; (end = entry.find_first_of("/\\", start)) != std::string::npos; start = end + 1) {
        const std::string part = entry.substr(start, end - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Reached by "a/../../t.png": the first ".." removes "a" and the second has nothing
            // left to remove.
            if (kept.empty()) return "";
            kept.pop_back();
            continue;
        }
        // Windows drops trailing dots and spaces of a name: "... " could mean "..".
        if (part.find_first_not_of(". ") == std::string::npos) return "";
        kept.push_back(part);
    }
    std::string folder;
    for (const std::string &part : kept) folder += part + "/";
    return folder;
}

} // namespace grayconv
