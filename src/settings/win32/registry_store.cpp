/*
 * Keeps the settings under HKEY_CURRENT_USER. Opening or creating a key hands its HKEY to the
 * caller as an opaque integer, which the value calls take back and Close must finally release. The
 * one shared store object tracks no open keys.
 */
#include "settings/user_store.h"

#include <windows.h>

namespace grayscale {
namespace {

static_assert(sizeof(SettingsStore::Key) >= sizeof(HKEY), "a key handle fits the opaque key");

HKEY AsHkey(SettingsStore::Key key) { return reinterpret_cast<HKEY>(key); }

class RegistryStore final : public SettingsStore {
public:
    bool Open(const char *path, Key &key) override {
        HKEY opened = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS)
            return false;
        key = reinterpret_cast<Key>(opened);
        return true;
    }
    bool CreateOrOpen(const char *path, Key &key) override {
        HKEY opened = nullptr;
        // The class parameter is a non-const LPSTR, so a string literal would not convert to it.
        char noClass[] = "";
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, noClass, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &opened, nullptr) != ERROR_SUCCESS)
            return false;
        key = reinterpret_cast<Key>(opened);
        return true;
    }
    bool Query(Key key, const char *name, void *bytes) override {
        // No type is asked for, so data of any type passes if it fits; a 2-byte value succeeds and
        // leaves the field's other two bytes unchanged.
        DWORD size = 4; // longer data fails with ERROR_MORE_DATA
        return RegQueryValueExA(AsHkey(key), name, nullptr, nullptr, static_cast<BYTE *>(bytes),
                                &size) == ERROR_SUCCESS;
    }
    bool Set(Key key, const char *name, const void *bytes) override {
        // Floats go in as their bit pattern: 0.5f is stored as 0x3F000000.
        return RegSetValueExA(AsHkey(key), name, 0, REG_DWORD, static_cast<const BYTE *>(bytes),
                              4) == ERROR_SUCCESS;
    }
    void Close(Key key) override { RegCloseKey(AsHkey(key)); }
};

// At namespace scope: built at load like every other static, with no
// once-only guard (whose lock the runtime would keep after each unload).
RegistryStore store;

} // namespace

SettingsStore &UserSettingsStore() {
    return store;
}

} // namespace grayscale
