#include "version/system_version_api.h"

#include <windows.h>

namespace grayscale {
namespace {

// The longest path of the wide calls, in characters.
constexpr size_t kLongestPath = 32767;

class Win32VersionApi final : public VersionApi {
public:
    std::wstring GetModuleFileNameW(void *module) override {
        // A path that fills the buffer may have been cut: grow it up to the
        // longest path Windows has.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            DWORD n = ::GetModuleFileNameW(static_cast<HMODULE>(module), path.data(),
                                           DWORD(path.size()));
            if (n == 0) return std::wstring();
            if (n < path.size()) return path.substr(0, n);
            if (path.size() > kLongestPath) return std::wstring();
            path.resize(path.size() * 2);
        }
    }
    uint32_t GetFileVersionInfoSizeW(const wchar_t *path, uint32_t *handle) override {
        DWORD h = 0;
        DWORD size = ::GetFileVersionInfoSizeW(path, &h);
        *handle = h;
        return size;
    }
    bool GetFileVersionInfoW(const wchar_t *path, uint32_t handle, uint32_t size,
                             void *buffer) override {
        return ::GetFileVersionInfoW(path, handle, size, buffer) != FALSE;
    }
    bool VerQueryValueA(const void *block, const char *subBlock, const void **value,
                        uint32_t *length) override {
        void *v = nullptr;
        UINT n = 0;
        if (!::VerQueryValueA(block, subBlock, &v, &n)) return false;
        *value = v;
        *length = n;
        return true;
    }
    uint16_t GetUserDefaultLangID() override { return ::GetUserDefaultLangID(); }
};

// At namespace scope: built at load like every other static, with no
// once-only guard (whose lock the runtime would keep after each unload).
Win32VersionApi api;

} // namespace

VersionApi &SystemVersionApi() {
    return api;
}

} // namespace grayscale
