#include "pictures/image.h"
#include "services/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace grayconv {

namespace {

std::string ErrorText(int code) { return std::strerror(code); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    bool Valid() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    // False with errno set when closing reports a late write error.
    bool Close() {
        const bool ok = fd_ < 0 || close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Reads and writes go in pieces of this size, checking for an interrupt between them.
constexpr size_t kChunk = size_t(1) << 24;

// Writes everything; a short write is retried, so that a full disk is reported
// by the call that fails rather than as a count that came up short.
bool WriteAll(int fd, const std::vector<uint8_t> &bytes, std::string &why) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (Interrupted()) {
            why = "interrupted";
            return false;
        }
        const ssize_t n = write(fd, bytes.data() + done, std::min(bytes.size() - done, kChunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = ErrorText(errno);
            return false;
        }
        if (n == 0) {
            why = ErrorText(ENOSPC);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler's store must be lock-free");

void OnInterrupt(int signal) { interrupted.store(signal == SIGINT ? 130 : 143); }

#if defined(__linux__)
// Whole processors of a CPU quota of `quota` per `period` microseconds; INT_MAX for none.
int QuotaProcessors(long long quota, long long period) {
    return quota > 0 && period > 0 ? int(std::min<long long>(INT_MAX, std::max(1LL, (quota + period - 1) / period)))
                                   : INT_MAX;
}

// The whole processors that the CPU quota of this process's cgroup and of every
// group above it allow: cgroup v2's cpu.max, or v1's cpu controller; INT_MAX
// when none limits it.
int CgroupQuota() {
    std::ifstream self("/proc/self/cgroup");
    int allowed = INT_MAX;
    for (std::string line; std::getline(self, line);) {
        // id:controllers:path; v2 has no controllers, v1's CPU quota is the cpu controller's.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool v2 = controllers.empty();
        if (!v2 && ("," + controllers + ",").find(",cpu,") == std::string::npos) continue;
        const std::string mount = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        for (std::string at = WithoutTrailingSlashes(line.substr(second + 1));; at = at.substr(0, at.find_last_of('/'))) {
            const std::string folder = mount + (at == "/" ? std::string() : at);
            long long quota = 0, period = 0;
            if (v2) {
                std::ifstream max(folder + "/cpu.max");
                std::string text;
                if (max >> text >> period && text != "max") quota = std::atoll(text.c_str());
            } else {
                std::ifstream(folder + "/cpu.cfs_quota_us") >> quota;
                std::ifstream(folder + "/cpu.cfs_period_us") >> period;
            }
            allowed = std::min(allowed, QuotaProcessors(quota, period));
            if (at.empty() || at == "/") break;
        }
    }
    return allowed;
}
#endif

} // namespace

PathKind KindOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    return S_ISREG(info.st_mode) ? PathKind::File : PathKind::Other;
}

std::vector<uint8_t> ReadFileStart(const std::string &path, size_t maxBytes, uint64_t refuseAbove, uint64_t &fileSize) {
    // Non-blocking, so that a FIFO is refused below instead of waiting for a writer.
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.Valid()) throw Failure("cannot open: " + ErrorText(errno));
    struct stat info;
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) throw Failure("not a file that can be read");
    fileSize = uint64_t(info.st_size);
    if (fileSize > refuseAbove) throw Failure("too large: more than " + ByteCountText(refuseAbove));
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(fileSize, maxBytes)));
    size_t done = 0;
    while (done < bytes.size()) {
        if (Interrupted()) throw Failure("interrupted");
        const ssize_t got = read(file.Get(), bytes.data() + done, std::min(bytes.size() - done, kChunk));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure("unreadable: " + ErrorText(errno));
        if (got == 0) throw Failure("unreadable: the file became shorter while it was read");
        done += size_t(got);
    }
    return bytes;
}

void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool overwrite) {
    if (KindOf(path) == PathKind::Other) {
        if (!overwrite) throw Failure(path + " exists (-y overwrites it)");
        Descriptor device(open(path.c_str(), O_WRONLY | O_CLOEXEC));
        std::string why;
        if (!device.Valid()) why = ErrorText(errno);
        else if (WriteAll(device.Get(), bytes, why) && device.Close()) return;
        else if (why.empty()) why = ErrorText(errno);
        throw Failure("cannot write " + path + ": " + why);
    }
    // In the output's folder under a short name of its own: a suffix on the
    // output's name would pass the file system's limit of 255 bytes for a name.
    static std::atomic<unsigned> serial{0};
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string temp = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".grayconv-" +
                             std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
    // Where the system has them, the bytes go to an unnamed file that gets the
    // temporary name only once whole: a run killed while it writes (no handler
    // sees SIGKILL) leaves nothing, as the system frees the file with it.
    bool unnamed = false;
    Descriptor file(-1);
#if defined(O_TMPFILE)
    static const bool descriptorsByPath = access("/proc/self/fd", X_OK) == 0;
    if (descriptorsByPath) {
        file = Descriptor(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        unnamed = file.Valid();
    }
#endif
    if (!unnamed) file = Descriptor(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.Valid()) throw Failure("cannot write " + path + ": " + ErrorText(errno));
    std::string why;
    bool ok = WriteAll(file.Get(), bytes, why);
    if (ok && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
        ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!ok) why = ErrorText(errno);
    }
    if (!file.Close() && ok) {
        ok = false;
        why = ErrorText(errno);
    }
    if (ok && Interrupted()) {
        ok = false;
        why = "interrupted";
    }
    if (ok) {
        // Without -y, link() puts the file in place only where no file is: no
        // other writer's output is replaced, not even one that appeared meanwhile.
        // A file system without hard links gets the check and the rename.
        int code = 0;
        if (overwrite) {
            if (rename(temp.c_str(), path.c_str()) != 0) code = errno;
        } else if (link(temp.c_str(), path.c_str()) == 0) {
            unlink(temp.c_str());
        } else {
            code = errno;
            if ((code == EPERM || code == ENOTSUP) && KindOf(path) == PathKind::Missing)
                code = rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
        }
        if (code != 0) {
            ok = false;
            why = KindOf(path) == PathKind::Folder ? "a folder of that name exists"
                  : code == EEXIST                 ? "it exists (-y overwrites it)"
                                                   : ErrorText(code);
        }
    }
    if (!ok) {
        unlink(temp.c_str());
        throw Failure("cannot write " + path + ": " + why);
    }
}

void MakeFolders(const std::string &path) {
    if (path.empty()) return;
    const PathKind kind = KindOf(path);
    if (kind == PathKind::Folder) return;
    if (kind != PathKind::Missing) throw Failure(path + " exists and is not a folder");
    const std::string folder = WithoutTrailingSlashes(path);
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) MakeFolders(folder.substr(0, slash));
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw Failure("cannot create the folder " + path + ": " + ErrorText(errno));
}

namespace {
// The names in a folder with what each names (following links: a link to nothing is Missing).
std::vector<std::pair<std::string, PathKind>> FolderEntries(const std::string &path) {
    std::vector<std::pair<std::string, PathKind>> entries;
    const std::string folder = path.empty() ? std::string(".") : path;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return entries;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const PathKind kind = KindOf(prefix + name);
        struct stat link;
        // Missing yet listed: a link to nothing, unless the entry went away meanwhile.
        if (kind != PathKind::Missing || (lstat((prefix + name).c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
            entries.emplace_back(name, kind);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}
} // namespace

std::vector<std::string> ListFolder(const std::string &path) {
    std::vector<std::string> names;
    for (const auto &[name, kind] : FolderEntries(path))
        if (kind != PathKind::Missing) names.push_back(name + (kind == PathKind::Folder ? "/" : ""));
    return names;
}

std::vector<std::string> DanglingLinks(const std::string &path) {
    std::vector<std::string> links;
    for (const auto &[name, kind] : FolderEntries(path))
        if (kind == PathKind::Missing) links.push_back(name);
    return links;
}

std::string FolderIdentity(const std::string &path) {
    struct stat info;
    if (stat(path.empty() ? "." : path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "";
    return std::to_string(uint64_t(info.st_dev)) + ":" + std::to_string(uint64_t(info.st_ino));
}

std::string PathKey(const std::string &path) {
    // The real path of the file, or of its nearest folder that exists followed
    // by the rest of the name (an output not written yet, in folders not made
    // yet), with "." and ".." taken out; names compare byte for byte, as the
    // system compares them.
    namespace fs = std::filesystem;
    fs::path at = WithoutTrailingSlashes(path.empty() ? "." : path), rest;
    while (true) {
        if (char *real = realpath(at.c_str(), nullptr)) {
            const fs::path key = (fs::path(real) / rest).lexically_normal();
            std::free(real);
            return WithoutTrailingSlashes(key.string());
        }
        if (at.filename().empty() || at == "." || at == "/") break;
        rest = at.filename() / rest;
        at = at.has_parent_path() ? at.parent_path() : ".";
    }
    std::error_code unknown;
    return WithoutTrailingSlashes(fs::absolute(path, unknown).lexically_normal().string());
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int ProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = CPU_COUNT(&allowed);
    count = std::min<long>(count, CgroupQuota());
#endif
    return int(std::max(1L, count));
}

void WatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second interrupt of the same kind ends the program at once; calls under
    // way go on, as if none had come.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int Interrupted() { return interrupted.load(); }

void DiscardPages(void *begin, size_t size) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1), to = (uintptr_t(begin) + size) & ~(page - 1);
    // MADV_DONTNEED gives the pages back at once (POSIX's posix_madvise may ignore it).
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

} // namespace grayconv
