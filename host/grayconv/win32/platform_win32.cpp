#include "pictures/image.h"
#include "services/platform.h"

#include <wide_text.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace grayconv {

namespace {
using refhost::Utf8;
using refhost::Wide;

std::string ErrorText(DWORD code) {
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = text ? Utf8(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

std::string LastErrorText() { return ErrorText(GetLastError()); }

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    bool Close() {
        const bool ok = !Valid() || CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

// Writes everything; a short write is retried, so that a full disk is reported
// by the call that fails rather than as a count that came up short.
bool WriteAll(HANDLE file, const std::vector<uint8_t> &bytes, std::string &why) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, size_t(1) << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            why = LastErrorText();
            return false;
        }
        if (written == 0) {
            why = ErrorText(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}
} // namespace

PathKind KindOf(const std::string &path) {
    const std::wstring name = Wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return PathKind::Folder;
    // Devices (/dev/full under Wine) have no attributes, yet open; their handles say what they are.
    Handle probe(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    if (!probe.Valid()) return attributes == INVALID_FILE_ATTRIBUTES ? PathKind::Missing : PathKind::File;
    return GetFileType(probe.Get()) == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
}

std::vector<uint8_t> ReadFileStart(const std::string &path, size_t maxBytes, uint64_t refuseAbove, uint64_t &fileSize) {
    Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) throw Failure("cannot open: " + LastErrorText());
    LARGE_INTEGER size{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size))
        throw Failure("not a file that can be read");
    fileSize = uint64_t(size.QuadPart);
    if (fileSize > refuseAbove) throw Failure("too large: more than " + ByteCountText(refuseAbove));
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(fileSize, maxBytes)));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, size_t(1) << 24));
        if (!ReadFile(file.Get(), bytes.data() + done, chunk, &got, nullptr)) throw Failure("unreadable: " + LastErrorText());
        if (got == 0) throw Failure("unreadable: the file became shorter while it was read");
        done += got;
    }
    return bytes;
}

void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool overwrite) {
    const std::wstring target = Wide(path);
    if (KindOf(path) == PathKind::Other) {
        if (!overwrite) throw Failure(path + " exists (-y overwrites it)");
        Handle device(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        std::string why;
        if (!device.Valid()) why = LastErrorText();
        else if (WriteAll(device.Get(), bytes, why) && device.Close()) return;
        else if (why.empty()) why = LastErrorText();
        throw Failure("cannot write " + path + ": " + why);
    }
    // In the output's folder under a short name of its own (one write per thread at
    // a time): a suffix on the output's name would pass the file system's limit
    // of 255 bytes for a long name.
    const size_t folderEnd = target.find_last_of(L"\\/:");
    const std::wstring temp = target.substr(0, folderEnd == std::wstring::npos ? 0 : folderEnd + 1) + L".grayconv-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) +
                              L".tmp";
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) throw Failure("cannot write " + path + ": " + LastErrorText());
    std::string why;
    bool ok = WriteAll(file.Get(), bytes, why);
    if (!file.Close() && ok) {
        ok = false;
        why = LastErrorText();
    }
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), overwrite ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD code = GetLastError();
        ok = false;
        why = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? "it exists (-y overwrites it)"
              : KindOf(path) == PathKind::Folder                       ? "a folder of that name exists"
                                                                       : ErrorText(code);
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        throw Failure("cannot write " + path + ": " + why);
    }
}

void MakeFolders(const std::string &path) {
    if (path.empty()) return;
    const PathKind kind = KindOf(path);
    if (kind == PathKind::Folder) return;
    if (kind != PathKind::Missing) throw Failure(path + " exists and is not a folder");
    std::string parent = path;
    while (!parent.empty() && (parent.back() == '/' || parent.back() == '\\')) parent.pop_back();
    const size_t slash = parent.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && parent[slash - 1] != ':') MakeFolders(parent.substr(0, slash));
    if (!CreateDirectoryW(Wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw Failure("cannot create the folder " + path + ": " + LastErrorText());
}

std::vector<std::string> ListFolder(const std::string &path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide((path.empty() ? std::string(".") : path) + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Utf8(found.cFileName);
        if (name == "." || name == "..") continue;
        names.push_back(name + (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? "/" : ""));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Wine lists no link that leads to nothing.
std::vector<std::string> DanglingLinks(const std::string &) { return {}; }

std::string FolderIdentity(const std::string &path) {
    HANDLE folder = CreateFileW(Wide(path.empty() ? std::string(".") : path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return "";
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(folder, &info);
    CloseHandle(folder);
    if (!known) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string(uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
}

std::string PathKey(const std::string &path) {
    std::wstring w = Wide(path), full(MAX_PATH * 4, L'\0');
    const DWORD n = GetFullPathNameW(w.c_str(), DWORD(full.size()), full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
    if (full.empty()) full = w;
    std::wstring upper(full.size(), L'\0');
    if (!upper.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(), int(full.size()), upper.data(),
                      int(upper.size()), nullptr, nullptr, 0);
    return Utf8(upper);
}

bool StderrIsTerminal() {
    // A console, not merely a character device: _isatty also says yes for NUL.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    int n = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++n;
    return std::max(1, n);
}

} // namespace grayconv
