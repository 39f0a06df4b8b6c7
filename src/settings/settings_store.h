// The per-user store that keeps the persisted settings: keys named by a path,
// each holding named values of at most four bytes. The registry in the DLL;
// an in-memory store in the unit tests.
#pragma once

#include <cstdint>

namespace grayscale {

class SettingsStore {
public:
    using Key = uintptr_t; // opaque to the callers

    virtual ~SettingsStore() = default;
    // Opens an existing key; false when it is missing or cannot be opened.
    virtual bool Open(const char *path, Key &key) = 0;
    // Opens the key, creating it when it is missing.
    virtual bool CreateOrOpen(const char *path, Key &key) = 0;
    // Copies the value's data, at most 4 bytes, to bytes. False when the value
    // is missing or longer; the 4 bytes may then have been written all the same.
    virtual bool Query(Key key, const char *name, void *bytes) = 0;
    // Stores the 4 bytes as a 32-bit value.
    virtual bool Set(Key key, const char *name, const void *bytes) = 0;
    virtual void Close(Key key) = 0;
};

} // namespace grayscale
