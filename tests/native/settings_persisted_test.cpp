// Loading and saving the settings over an in-memory store that can fail any one operation.
#include "settings/compress_params.h"
#include "settings/persisted_settings.h"
#include "../shared/memory_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace grayscale {
namespace {

using settings_test::MemoryStore;
const char *const kNames[] = {"dwFourCC", "fWeightingRed", "fWeightingGreen", "fWeightingBlue"};

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

std::vector<uint32_t> Fields(const CompressParams &p) {
    return {p.dwFourCC, Bits(p.fWeightingRed), Bits(p.fWeightingGreen), Bits(p.fWeightingBlue)};
}
const std::vector<uint32_t> kDefaultBits = Fields(DefaultCompressParams);

// Stored values that are no sensible settings at all, loaded as they stand.
const std::vector<uint32_t> kStoredBits = {KX_FOURCC('G', '1', '6', ' '), Bits(2.0f), 0x7FC00001u,
                                           0xFF800000u};

void PutAll(MemoryStore &store, const std::vector<uint32_t> &bits) {
    for (int i = 0; i < 4; ++i) store.Put(kNames[i], bits[i]);
}

CompressParams Garbage() {
    CompressParams p;
    std::memset(&p, 0xAB, sizeof p);
    return p;
}

TEST(SettingsLoad, WithoutTheKeyGivesTheDefaults) {
    MemoryStore store;
    CompressParams record = Garbage();
    PersistedSettings(record).Load(store);
    EXPECT_EQ(0, std::memcmp(&record, &DefaultCompressParams, sizeof record));
    EXPECT_EQ(store.log, std::vector<std::string>{"Open"});
}

TEST(SettingsLoad, ReadsEveryValueAsItStandsAndClosesTheKey) {
    MemoryStore store;
    PutAll(store, kStoredBits);
    CompressParams record = Garbage();
    PersistedSettings(record).Load(store);
    EXPECT_EQ(record.dwSize, 20u);
    EXPECT_EQ(Fields(record), kStoredBits);
    EXPECT_EQ(store.log,
              (std::vector<std::string>{"Open", "Query dwFourCC", "Query fWeightingRed",
                                        "Query fWeightingGreen", "Query fWeightingBlue", "Close"}));
    EXPECT_EQ(store.openKeys, 0);
}

// Every single operation of a load failing in turn: the failed value's field
// keeps its default, every other field is read, the key is closed if it was opened.
TEST(SettingsLoad, AnyOneFailedReadRestoresOnlyThatDefault) {
    for (int failAt = 0; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        MemoryStore store;
        PutAll(store, kStoredBits);
        store.failAt = failAt;
        CompressParams record = Garbage();
        PersistedSettings(record).Load(store);
        EXPECT_EQ(record.dwSize, 20u);
        std::vector<uint32_t> expected = failAt == 0 ? kDefaultBits : kStoredBits;
        if (failAt >= 1 && failAt <= 4) expected[failAt - 1] = kDefaultBits[failAt - 1];
        EXPECT_EQ(Fields(record), expected);
        EXPECT_EQ(store.openKeys, 0);
    }
}

TEST(SettingsLoad, MissingAndOversizedValuesKeepTheirDefaults) {
    MemoryStore store;
    store.Put("fWeightingGreen", Bits(0.5f));
    store.values["dwFourCC"] = {'G', '4', ' ', ' ', 0}; // longer than 4 bytes
    CompressParams record = Garbage();
    PersistedSettings(record).Load(store);
    EXPECT_EQ(Fields(record), (std::vector<uint32_t>{kDefaultBits[0], kDefaultBits[1], Bits(0.5f),
                                                     kDefaultBits[3]}));
}

TEST(SettingsLoad, ShorterDataReplacesOnlyItsOwnBytes) {
    MemoryStore store;
    store.values["dwFourCC"] = {'A', '8'};
    store.keyExists = true;
    CompressParams record = Garbage();
    PersistedSettings(record).Load(store);
    // Two bytes read; the other two are still the default's spaces.
    EXPECT_EQ(record.dwFourCC, KX_FOURCC('A', '8', ' ', ' '));
}

TEST(SettingsSave, NeverLoadedWritesNothing) {
    MemoryStore store;
    PutAll(store, kStoredBits);
    CompressParams record = DefaultCompressParams;
    PersistedSettings(record).Save(store);
    EXPECT_TRUE(store.log.empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store.Get(kNames[i]), kStoredBits[i]);
}

// Once loaded, every save writes the record as it stands, also after an
// earlier save: what changed since reaches the store, and the last to save
// decides what the next load finds.
TEST(SettingsSave, EverySaveAfterTheFirstLoadWrites) {
    MemoryStore store;
    CompressParams record{};
    PersistedSettings settings(record);
    settings.Load(store);
    settings.Save(store);
    PutAll(store, kStoredBits); // another process unloads after us
    record.fWeightingGreen = 0.25f;
    store.log.clear();
    settings.Save(store);
    EXPECT_EQ(store.log.back(), "Close");
    EXPECT_EQ(store.Get("fWeightingGreen"), Bits(0.25f));
    EXPECT_EQ(store.Get("dwFourCC"), kDefaultBits[0]);
}

TEST(SettingsSave, WritesTheRecordAsItStandsInOrder) {
    MemoryStore store;
    CompressParams record{};
    PersistedSettings settings(record);
    settings.Load(store); // first run: no key
    record.dwSize = 0;    // not stored, not looked at
    record.dwFourCC = kStoredBits[0];
    record.fWeightingRed = FromBits(kStoredBits[1]);
    record.fWeightingGreen = FromBits(kStoredBits[2]);
    record.fWeightingBlue = FromBits(kStoredBits[3]);
    store.log.clear();
    settings.Save(store);
    EXPECT_EQ(store.log,
              (std::vector<std::string>{"CreateOrOpen", "Set dwFourCC", "Set fWeightingRed",
                                        "Set fWeightingGreen", "Set fWeightingBlue", "Close"}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store.Get(kNames[i]), kStoredBits[i]);
    EXPECT_EQ(store.openKeys, 0);
}

TEST(SettingsSave, FirstRunStoresTheDefaults) {
    MemoryStore store;
    CompressParams record{};
    PersistedSettings settings(record);
    settings.Load(store);
    settings.Save(store);
    EXPECT_EQ(store.Get("dwFourCC"), 0x20203847u);
    EXPECT_EQ(store.Get("fWeightingRed"), 0x3E9E00D2u);
    EXPECT_EQ(store.Get("fWeightingGreen"), 0x3F1C01A3u);
    EXPECT_EQ(store.Get("fWeightingBlue"), 0x3DA7EF9Eu);
}

// Every single operation of a save failing in turn: a failed create writes
// nothing, a failed write stops no other, the key is closed if it was opened.
TEST(SettingsSave, AnyOneFailedOperationStopsNoOtherWrite) {
    for (int failAt = 0; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        MemoryStore store;
        CompressParams record{};
        PersistedSettings settings(record);
        settings.Load(store);
        store.log.clear();
        store.failAt = failAt;
        settings.Save(store);
        EXPECT_EQ(store.openKeys, 0);
        for (int i = 0; i < 4; ++i) {
            const bool written = failAt != 0 && failAt != i + 1;
            EXPECT_EQ(store.values.count(kNames[i]), written ? 1u : 0u) << kNames[i];
        }
        EXPECT_EQ(store.log.size(), failAt == 0 ? 1u : 6u);
    }
}

} // namespace
} // namespace grayscale
