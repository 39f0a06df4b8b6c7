#include "version/system_version_api.h"

#include <windows.h>

namespace grayscale {
namespace {

class Win32VersionApi final : public VersionApi {
public:
    std::string GetModuleFileNameA(void *module) override {
        char path[MAX_PATH] = {};
        DWORD n = ::GetModuleFileNameA(static_cast<HMODULE>(module), path, MAX_PATH);
        return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
    }
    uint32_t GetFileVersionInfoSizeA(const char *path, uint32_t *handle) override {
        DWORD h = 0;
        DWORD size = ::GetFileVersionInfoSizeA(path, &h);
        *handle = h;
        return size;
    }
    bool GetFileVersionInfoA(const char *path, uint32_t handle, uint32_t size,
                             void *buffer) override {
        return ::GetFileVersionInfoA(path, handle, size, buffer) != FALSE;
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
