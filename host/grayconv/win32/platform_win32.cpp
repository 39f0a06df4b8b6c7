#include "pictures/image.h"
#include "services/platform.h"

#include <wide_text.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace grayconv {

namespace {
using refhost::Utf8;
using refhost::Wide;

// The system allocates the message buffer and stores its address through &text, hence the cast. If
// it knows no message, text stays null and the number is used, as in "error 12345". System
// messages end in a full stop and line break, which the loop strips so that the text fits inside a
// longer sentence.
std::string ErrorText(DWORD code) {
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = text ? Utf8(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

// Call this before any other system call on the thread, as that may overwrite the error code.
std::string LastErrorText() { return ErrorText(GetLastError()); }

// Sole owner of a handle from CreateFileW, whose failure value is INVALID_HANDLE_VALUE rather than
// null. Copying is disabled so that a handle is closed once.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    // True when there was nothing to close, so the destructor may follow an explicit call. Writers
    // call it themselves because an error can still surface at closing, and the destructor would
    // drop it.
    bool Close() {
        const bool ok = !Valid() || CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

std::atomic<int> g_interrupted{0};

// A window of the run (the settings window, a message box of the plug-in)
// closes as its close button would: that is the safe point of a modal loop.
BOOL CALLBACK CloseOwnWindow(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool ctrlC = event == CTRL_C_EVENT;
    int none = 0;
    g_interrupted.compare_exchange_strong(none, ctrlC ? 130 : 143);
    EnumWindows(CloseOwnWindow, 0);
    if (ctrlC || event == CTRL_BREAK_EVENT) return TRUE;
    // The system ends the process as soon as this returns (closing the console,
    // logging off): hold it here while the run stops and exits by itself.
    Sleep(INFINITE);
    return TRUE;
}

// Writes everything; a short write is retried, so that a full disk is reported
// by the call that fails rather than as a count that came up short. An
// interrupt stops it between chunks.
bool WriteAll(HANDLE file, const std::vector<uint8_t> &bytes, std::string &why) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (Interrupted()) {
            why = "interrupted";
            return false;
        }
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

size_t NameStart(const std::wstring &path) {
    const size_t end = path.find_last_of(L"\\/:");
    return end == std::wstring::npos ? 0 : end + 1;
}

// The device Windows keeps the file name for (CON, NUL, COM1, ..., with any
// extension); "" for other names.
std::string ReservedDevice(const std::string &path) {
    const size_t folderEnd = path.find_last_of("\\/:");
    std::string name = path.substr(folderEnd == std::string::npos ? 0 : folderEnd + 1);
    name.resize(std::min(name.size(), name.find('.')));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char &c : name) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char *device : {"CON", "PRN", "AUX", "NUL"})
        if (name == device) return name;
    const bool numbered = name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
                          name[3] >= '1' && name[3] <= '9';
    return numbered ? name : "";
}

// Why a file or folder could not be made: the system's text, except for a name
// longer than a file system takes (255 UTF-16 units, or 255 bytes of UTF-8
// where Wine keeps files), for which the system only says "not found".
std::string WhyNotMade(DWORD code, const std::wstring &path) {
    const std::wstring name = path.substr(NameStart(path));
    const size_t bytes = Utf8(name).size();
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS && (name.size() > 255 || bytes > 255))
        return "the name is too long: " + std::to_string(bytes) + " bytes, more than the 255 a file name may have";
    return ErrorText(code);
}

// A file marked so is deleted when its last handle closes, by the system
// itself: a temporary file so marked outlives no kill of the process.
bool DeleteOnClose(HANDLE file, bool on) {
    FILE_DISPOSITION_INFO disposition{BOOLEAN(on)};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::wstring FullPath(const std::wstring &path) {
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD n = full.empty() ? 0 : GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
    return full.empty() ? path : full;
}

// Renames the open file; `name` is a full path (a name alone would be taken
// from the current folder, not from the file's).
bool RenameOpenFile(HANDLE file, const std::wstring &name, bool replace) {
    std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(buffer.size())) != 0;
}
} // namespace

PathKind KindOf(const std::string &path) {
    const std::wstring name = Wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // Folders are settled by attributes, because the probe below lacks the flag needed to open
    // one.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return PathKind::Folder;
    // Devices (/dev/full under Wine) have no attributes, yet open; their handles say what they are.
    Handle probe(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    // A name that has attributes but cannot be opened still exists, so it counts as a file and not
    // as missing.
    if (!probe.Valid()) return attributes == INVALID_FILE_ATTRIBUTES ? PathKind::Missing : PathKind::File;
    return GetFileType(probe.Get()) == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
}

std::vector<uint8_t> ReadFileStart(const std::string &path, size_t maxBytes, uint64_t refuseAbove, uint64_t &fileSize) {
    const std::string device = ReservedDevice(path);
    if (!device.empty())
        throw Failure("cannot open: Windows reserves the name " + device + " (with any extension) for a device; rename the file");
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
    const size_t nameStart = NameStart(target);
    const std::wstring temp = target.substr(0, nameStart) + L".grayconv-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(GetCurrentThreadId()) + L".tmp";
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) throw Failure("cannot write " + path + ": " + WhyNotMade(GetLastError(), target));
    // Until it is renamed into place; where the file system cannot mark it, a
    // kill leaves the hidden file (the README says how to find it).
    const bool marked = DeleteOnClose(file.Get(), true);
    std::string why;
    bool ok = WriteAll(file.Get(), bytes, why);
    if (ok && Interrupted()) {
        ok = false;
        why = "interrupted";
    }
    if (ok && marked && !DeleteOnClose(file.Get(), false)) {
        ok = false;
        why = LastErrorText();
    }
    if (ok && !RenameOpenFile(file.Get(), FullPath(target), overwrite)) {
        const DWORD code = GetLastError();
        ok = false;
        why = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? "it exists (-y overwrites it)"
              : KindOf(path) == PathKind::Folder                       ? "a folder of that name exists"
                                                                       : WhyNotMade(code, target);
    }
    if (!ok) {
        if (!DeleteOnClose(file.Get(), true)) {
            file.Close();
            DeleteFileW(temp.c_str());
        }
        throw Failure("cannot write " + path + ": " + why);
    }
    if (!file.Close()) {
        why = LastErrorText();
        DeleteFileW(target.c_str());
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
        throw Failure("cannot create the folder " + path + ": " + WhyNotMade(GetLastError(), Wide(path)));
}

// Folder names carry a trailing slash, which also takes part in the sorting. A folder that cannot
// be searched gives the same empty list as one without entries.
std::vector<std::string> ListFolder(const std::string &path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide((path.empty() ? std::string(".") : path) + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Utf8(found.cFileName);
        // In a do-while loop, continue jumps to the condition, so the search still advances.
        if (name == "." || name == "..") continue;
        names.push_back(name + (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? "/" : ""));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Wine lists no link that leads to nothing.
std::vector<std::string> DanglingLinks(const std::string &) { return {}; }

// Different spellings of one folder give the same text, built from the volume serial number and
// the 64-bit file index. An empty result means the identity is unknown, not that two folders
// match.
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
    const std::wstring full = FullPath(Wide(path));
    std::wstring upper(full.size(), L'\0');
    if (!upper.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(), int(full.size()), upper.data(),
                      int(upper.size()), nullptr, nullptr, 0);
    return Utf8(upper);
}

void WatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int Interrupted() { return g_interrupted.load(); }

bool StderrIsTerminal() {
    // A console, not merely a character device: _isatty also says yes for NUL.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Counts the processors this process may run on. Each step clears the lowest set bit, so mask 1011
// becomes 1010, 1000, 0 and gives 3. A failed query or an empty mask gives 1.
int ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    int n = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++n;
    return std::max(1, n);
}

void DiscardPages(void *begin, size_t size) {
    static const uintptr_t page = [] {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        return uintptr_t(system.dwPageSize);
    }();
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1), to = (uintptr_t(begin) + size) & ~(page - 1);
    // The pages stay committed (a heap's block may hold them), their contents no longer of interest.
    if (to > from) VirtualAlloc(reinterpret_cast<void *>(from), to - from, MEM_RESET, PAGE_READWRITE);
}

} // namespace grayconv
