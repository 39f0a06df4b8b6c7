#include "image.h"
#include "platform.h"

#include <windows.h>

#include <algorithm>

namespace grayconv {

namespace {
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string out = text ? text : "error " + std::to_string(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}
} // namespace

bool FileExists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool overwrite) {
    const std::string temp = path + ".grayconv-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw Failure("cannot create " + temp + ": " + LastErrorText());
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, size_t(1) << 24));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    std::string why = ok ? "" : LastErrorText();
    if (!CloseHandle(file) && ok) {
        ok = false;
        why = LastErrorText();
    }
    if (ok && !MoveFileExA(temp.c_str(), path.c_str(), overwrite ? MOVEFILE_REPLACE_EXISTING : 0)) {
        ok = false;
        why = LastErrorText();
    }
    if (!ok) {
        DeleteFileA(temp.c_str());
        throw Failure("cannot write " + path + ": " + why);
    }
}

void MakeFolder(const std::string &path) {
    if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) return;
        throw Failure(path + " exists and is not a folder");
    }
    throw Failure("cannot create the folder " + path + ": " + LastErrorText());
}

bool StderrIsTerminal() {
    // A console, not merely a character device: _isatty also says yes for NUL.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace grayconv
