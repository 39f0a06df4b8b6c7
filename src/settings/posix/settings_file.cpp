#include "settings/user_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace grayscale {
namespace {

// $XDG_CONFIG_HOME/grayscale/settings, else ~/.config/grayscale/settings; "" when
// there is no home to put it in. A relative XDG_CONFIG_HOME is ignored, as the
// XDG rules say.
std::string SettingsFolder() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/grayscale";
    const char *home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd *user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !home[0]) return "";
    return std::string(home) + "/.config/grayscale";
}

// The file holds the registry's keys and 32-bit values in the registry's own
// export notation:
//   [Software\...\Grayscale]
//   dwFourCC=dword:20203447
// A line that is not one of these (or a comment) is skipped, so a damaged value
// reads as missing and its field keeps the default, as a damaged registry value does.
using Values = std::map<std::string, uint32_t>;
using Keys = std::map<std::string, Values>;

// Settings files are a few lines; anything far larger is no settings file.
constexpr std::streamsize kMaxFileBytes = 1 << 16;

bool ParseWord(const std::string &text, uint32_t &word) {
    if (text.size() != 8) return false;
    word = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        word = word << 4 | uint32_t(digit);
    }
    return true;
}

Keys Parse(const std::string &text) {
    Keys keys;
    Values *current = nullptr;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = &keys[line.substr(1, line.size() - 2)];
            continue;
        }
        const size_t equals = line.find("=dword:");
        uint32_t word = 0;
        if (current && equals != std::string::npos && equals > 0 && ParseWord(line.substr(equals + 7), word))
            (*current)[line.substr(0, equals)] = word;
    }
    return keys;
}

std::string Format(const Keys &keys) {
    std::string text = "# The Grayscale plug-in's settings: the registry's keys and values.\n";
    for (const auto &[path, values] : keys) {
        text += "[" + path + "]\n";
        for (const auto &[name, word] : values) {
            char line[32];
            std::snprintf(line, sizeof line, "=dword:%08x\n", unsigned(word));
            text += name + line;
        }
    }
    return text;
}

bool MakeFolder(const std::string &path) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    const size_t slash = path.find_last_of('/');
    if (errno != ENOENT || slash == std::string::npos || slash == 0) return false;
    return MakeFolder(path.substr(0, slash)) && (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// A temporary file beside the settings, renamed over them: a reader never sees
// half a file, and two programs saving at once leave one's whole file.
bool WriteAtomically(const std::string &folder, const std::string &text) {
    if (!MakeFolder(folder)) return false;
    const std::string temp = folder + "/.settings-" + std::to_string(getpid()) + ".tmp";
    const int file = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(file, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = close(file) == 0 && ok && std::rename(temp.c_str(), (folder + "/settings").c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

class SettingsFile final : public SettingsStore {
public:
    bool Open(const char *path, Key &key) override {
        Read();
        if (!keys_.count(path)) return false;
        return Opened(path, key);
    }
    bool CreateOrOpen(const char *path, Key &key) override {
        if (folder_.empty()) Read();
        if (folder_.empty()) return false;
        if (!keys_.count(path)) {
            keys_[path];
            dirty_ = true;
        }
        return Opened(path, key);
    }
    bool Query(Key, const char *name, void *bytes) override {
        const Values &values = keys_[path_];
        const auto found = values.find(name);
        if (found == values.end()) return false;
        std::memcpy(bytes, &found->second, 4);
        return true;
    }
    bool Set(Key, const char *name, const void *bytes) override {
        uint32_t word;
        std::memcpy(&word, bytes, 4);
        Values &values = keys_[path_];
        const auto found = values.find(name);
        if (found != values.end() && found->second == word) return true;
        values[name] = word;
        dirty_ = true;
        return true;
    }
    // The file is written once, when the key is closed, and only when it changed.
    void Close(Key) override {
        if (dirty_) WriteAtomically(folder_, Format(keys_));
        dirty_ = false;
    }

private:
    void Read() {
        folder_ = SettingsFolder();
        keys_.clear();
        dirty_ = false;
        if (folder_.empty()) return;
        std::ifstream in(folder_ + "/settings", std::ios::binary);
        std::string text(size_t(kMaxFileBytes) + 1, '\0');
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
        if (std::streamsize(text.size()) <= kMaxFileBytes) keys_ = Parse(text);
    }
    bool Opened(const char *path, Key &key) {
        path_ = path;
        key = 1;
        return true;
    }
    std::string folder_;
    Keys keys_;
    std::string path_; // the open key: the plug-in holds one at a time
    bool dirty_ = false;
};

SettingsFile store;

} // namespace

SettingsStore &UserSettingsStore() {
    return store;
}

} // namespace grayscale
