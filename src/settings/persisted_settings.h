// The current parameter record, kept in the user's settings store between runs.
#pragma once

#include "settings/settings_store.h"

#include <grayscale/plugin_api.h>

namespace grayscale {

// Where the settings live in the store.
extern const char kSettingsKeyPath[];

// The record's tie to the store, with the mark of whether it was ever loaded.
class PersistedSettings {
public:
    explicit PersistedSettings(CompressParams &record) : record_(record) {}

    // Defaults first; then each stored value read into its field, a field whose
    // value cannot be read keeping its default. Values are taken as they stand.
    void Load(SettingsStore &store);
    // Writes the record as it stands at every call once Load has run; does
    // nothing before that: a record never loaded (the registration refused)
    // must not replace what the user has stored. A failed write does not stop
    // the others.
    void Save(SettingsStore &store);

private:
    CompressParams &record_;
    bool loaded_ = false;
};

} // namespace grayscale
