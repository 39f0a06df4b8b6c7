#include "settings/persisted_settings.h"

#include "settings/compress_params.h"

#include <cstddef>
#include <cstring>

namespace grayscale {

const char kSettingsKeyPath[] = "Software\\Orvane Research, Inc.\\Zentrel\\Plugins\\Grayscale";

namespace {

// The stored values, in the order they are read and written. dwSize is not
// stored: it is always 20 after a load.
struct StoredValue {
    const char *name;
    size_t offset; // of the 4-byte field in CompressParams
};
constexpr StoredValue kStoredValues[] = {
    {"dwFourCC", offsetof(CompressParams, dwFourCC)},
    {"fWeightingRed", offsetof(CompressParams, fWeightingRed)},
    {"fWeightingGreen", offsetof(CompressParams, fWeightingGreen)},
    {"fWeightingBlue", offsetof(CompressParams, fWeightingBlue)},
};
static_assert(sizeof(CompressParams::dwFourCC) == 4 && sizeof(CompressParams::fWeightingRed) == 4,
              "each stored field is one 32-bit value");

unsigned char *Field(CompressParams &record, const StoredValue &value) {
    return reinterpret_cast<unsigned char *>(&record) + value.offset;
}
const unsigned char *Field(const CompressParams &record, const StoredValue &value) {
    return reinterpret_cast<const unsigned char *>(&record) + value.offset;
}

// An open key that is closed on every way out.
class OpenKey {
public:
    explicit OpenKey(SettingsStore &store) : store_(store) {}
    ~OpenKey() {
        if (open_) store_.Close(key_);
    }
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;

    bool Open(const char *path) { return open_ = store_.Open(path, key_); }
    bool CreateOrOpen(const char *path) { return open_ = store_.CreateOrOpen(path, key_); }
    SettingsStore::Key Get() const { return key_; }

private:
    SettingsStore &store_;
    SettingsStore::Key key_ = 0;
    bool open_ = false;
};

} // namespace

void PersistedSettings::Load(SettingsStore &store) {
    record_ = DefaultCompressParams;
    loaded_ = true;
    OpenKey key(store);
    if (!key.Open(kSettingsKeyPath)) return;
    for (const StoredValue &value : kStoredValues) {
        // A failed read may have written part of the field: put the default back.
        if (!store.Query(key.Get(), value.name, Field(record_, value)))
            std::memcpy(Field(record_, value), Field(DefaultCompressParams, value), 4);
    }
}

void PersistedSettings::Save(SettingsStore &store) {
    if (!loaded_) return;
    OpenKey key(store);
    if (!key.CreateOrOpen(kSettingsKeyPath)) return;
    for (const StoredValue &value : kStoredValues)
        store.Set(key.Get(), value.name, Field(record_, value));
}

} // namespace grayscale
