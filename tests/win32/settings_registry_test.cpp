// Persisted settings through the real exports and the real registry of the
// test's Wine prefix. The prefix is shared by all tests of one run, so every
// test starts by deleting the key.
#include "plugin_fixture.h"
#include "test_process.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kKeyPath[] = "Software\\Orvane Research, Inc.\\Zentrel\\Plugins\\Grayscale";
const char *const kNames[] = {"dwFourCC", "fWeightingRed", "fWeightingGreen", "fWeightingBlue"};
const std::vector<uint32_t> kDefaults = {0x20203847u, 0x3E9E00D2u, 0x3F1C01A3u, 0x3DA7EF9Eu};
constexpr uint32_t kBitsOfHalf = 0x3F000000u;
constexpr uint32_t kBitsOfTwo = 0x40000000u;
const char kRoleVariable[] = "GRAYSCALE_SETTINGS_TEST_ROLE";

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

struct StoredValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

void DeleteKey() {
    LONG r = RegDeleteKeyA(HKEY_CURRENT_USER, kKeyPath);
    ASSERT_TRUE(r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) << r;
}

void Store(const char *name, DWORD type, const void *data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}
void StoreDword(const char *name, uint32_t bits) { Store(name, REG_DWORD, &bits, 4); }

bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

StoredValue Read(const char *name) {
    StoredValue v;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.data.resize(size);
        v.present =
            RegQueryValueExA(key, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return v;
}

// The four values as REG_DWORDs; fails the test for a missing or other-typed one.
std::vector<uint32_t> ReadAllDwords() {
    std::vector<uint32_t> bits;
    for (const char *name : kNames) {
        StoredValue v = Read(name);
        EXPECT_TRUE(v.present) << name;
        EXPECT_EQ(v.type, DWORD(REG_DWORD)) << name;
        uint32_t b = 0;
        if (v.data.size() == 4)
            std::memcpy(&b, v.data.data(), 4);
        else
            ADD_FAILURE() << name << " holds " << v.data.size() << " bytes";
        bits.push_back(b);
    }
    return bits;
}

std::vector<uint32_t> Fields(const CompressParams &p) {
    return {p.dwFourCC, Bits(p.fWeightingRed), Bits(p.fWeightingGreen), Bits(p.fWeightingBlue)};
}

class SettingsRegistry : public PluginTest {
protected:
    void SetUp() override { DeleteKey(); }

    // The current record's address, from the dialog export.
    CompressParams *Current() {
        if (!plugin.CodecGetCompressParametersDialog) {
            ADD_FAILURE() << "no KX_PluginCodecGetCompressParametersDialog export";
            return nullptr;
        }
        auto calls = host.CallsTo(refhost::Service::RegisterCodec);
        const uint32_t codec = calls.empty() ? 0 : calls.back().result;
        int32_t templateId = 0;
        KX_ParametersDialogProcFn proc = nullptr;
        CompressParams *current = nullptr;
        EXPECT_EQ(plugin.CodecGetCompressParametersDialog(codec, &templateId, &proc, &current), 1);
        EXPECT_NE(current, nullptr);
        return current;
    }
    CompressParams *LoadAndGetCurrent() {
        Register();
        return Current();
    }
};

TEST_F(SettingsRegistry, FirstRunLoadsDefaultsAndUnloadStoresThem) {
    CompressParams *current = LoadAndGetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->dwSize, 20u);
    EXPECT_EQ(Fields(*current), kDefaults);
    EXPECT_FALSE(KeyExists()); // the registry is only written at unload
    EXPECT_EQ(plugin.Unload(), ResultOk);
    EXPECT_EQ(ReadAllDwords(), kDefaults);
}

// What a load makes of the values another run (or another program) left.
TEST_F(SettingsRegistry, LoadTakesEachReadableValueAsItStands) {
    struct Case {
        const char *what;
        std::vector<uint32_t> stored; // 0xFFFFFFFF here: value absent
        std::vector<uint32_t> loaded;
    };
    const uint32_t absent = 0xFFFFFFFFu;
    const Case cases[] = {
        {"only green, 0.5",
         {absent, absent, kBitsOfHalf, absent},
         {kDefaults[0], kDefaults[1], kBitsOfHalf, kDefaults[3]}},
        {"G16 is no encodable format",
         {KX_FOURCC('G', '1', '6', ' '), absent, absent, absent},
         {KX_FOURCC('G', '1', '6', ' '), kDefaults[1], kDefaults[2], kDefaults[3]}},
        {"red 2.0 is not clamped",
         {absent, kBitsOfTwo, absent, absent},
         {kDefaults[0], kBitsOfTwo, kDefaults[2], kDefaults[3]}},
        {"NaN and infinity",
         {0u, 0x7FC00000u, 0xFF800000u, 0x80000000u},
         {0u, 0x7FC00000u, 0xFF800000u, 0x80000000u}},
    };
    ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteKey();
        for (int i = 0; i < 4; ++i)
            if (c.stored[i] != absent) StoreDword(kNames[i], c.stored[i]);
        ASSERT_EQ(plugin.Load(), ResultOk);
        CompressParams *current = Current();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->dwSize, 20u);
        EXPECT_EQ(Fields(*current), c.loaded);
        EXPECT_EQ(plugin.Unload(), ResultOk);
        EXPECT_EQ(ReadAllDwords(), c.loaded);
    }
}

// The read offers 4 bytes and does not look at the type: longer data fails and
// leaves the default, 4 bytes of any type are taken.
TEST_F(SettingsRegistry, ValueLongerThanFourBytesKeepsTheDefault) {
    const BYTE eight[8] = {'A', '8', ' ', ' ', 1, 2, 3, 4};
    Store("dwFourCC", REG_BINARY, eight, sizeof eight);
    Store("fWeightingRed", REG_SZ, "0.50", 5);
    Store("fWeightingBlue", REG_BINARY, "\x00\x00\x00\x3F", 4);
    CompressParams *current = LoadAndGetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(Fields(*current),
              (std::vector<uint32_t>{kDefaults[0], kDefaults[1], kDefaults[2], kBitsOfHalf}));
}

TEST_F(SettingsRegistry, RefusedRegistrationLeavesStoredValuesUntouched) {
    const uint32_t stored[] = {KX_FOURCC('A', 'G', '4', ' '), kBitsOfTwo, kBitsOfHalf, 0u};
    for (int i = 0; i < 4; ++i) StoreDword(kNames[i], stored[i]);
    Store("fWeightingBlue", REG_BINARY, "\x01\x02\x03\x04\x05",
          5); // a save would turn it into a REG_DWORD
    host.SetRegisterResult(0);
    ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
    EXPECT_EQ(plugin.Load(), ResultFailed);
    EXPECT_EQ(plugin.Unload(), ResultOk);
    EXPECT_EQ(plugin.Unload(), ResultOk); // nor does any later one
    for (int i = 0; i < 3; ++i) {
        StoredValue v = Read(kNames[i]);
        ASSERT_EQ(v.data.size(), 4u) << kNames[i];
        uint32_t bits;
        std::memcpy(&bits, v.data.data(), 4);
        EXPECT_EQ(bits, stored[i]) << kNames[i];
    }
    StoredValue blue = Read("fWeightingBlue");
    EXPECT_EQ(blue.type, DWORD(REG_BINARY));
    EXPECT_EQ(blue.data.size(), 5u);
}

// Initialise, load, load again, unload; then the host changes the record
// through its address and unloads once more: the second unload saves the change.
TEST_F(SettingsRegistry, EveryUnloadAfterALoadSavesTheRecordAsItStands) {
    CompressParams *current = LoadAndGetCurrent();
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(plugin.Load(), ResultOk);
    ASSERT_EQ(plugin.Unload(), ResultOk);
    EXPECT_EQ(ReadAllDwords(), kDefaults);
    current->fWeightingGreen = 0.25f;
    ASSERT_EQ(plugin.Unload(), ResultOk);
    EXPECT_EQ(ReadAllDwords(),
              (std::vector<uint32_t>{kDefaults[0], kDefaults[1], Bits(0.25f), kDefaults[3]}));
    EXPECT_EQ(host.CallsTo(refhost::Service::UnregisterCodec).size(), 2u);
}

// The same host loads the plug-in again after an unload, and this time the
// registration is refused: the record loaded earlier in this process is still
// the one the unload saves (the last process to unload decides).
TEST_F(SettingsRegistry, RefusedReloadSavesTheRecordLoadedEarlier) {
    ASSERT_NE(LoadAndGetCurrent(), nullptr);
    ASSERT_EQ(plugin.Unload(), ResultOk);
    const std::vector<uint32_t> other = {KX_FOURCC('A', '8', ' ', ' '), kBitsOfHalf, kBitsOfTwo, 0u};
    for (int i = 0; i < 4; ++i) StoreDword(kNames[i], other[i]);
    host.SetRegisterResult(0);
    EXPECT_EQ(plugin.Load(), ResultFailed);
    EXPECT_EQ(plugin.Unload(), ResultOk);
    EXPECT_EQ(ReadAllDwords(), kDefaults);
}

// One process changes the current record and unloads; a second, separate
// process loads the change back. The test re-runs its own executable as the
// first process, marked by an environment variable.
TEST_F(SettingsRegistry, ChangeThroughTheCurrentRecordReachesTheNextProcess) {
    const std::vector<uint32_t> changed = {KX_FOURCC('A', 'G', '2', ' '), Bits(0.25f), Bits(-1.0f),
                                           Bits(3.5f)};
    if (const char *role = std::getenv(kRoleVariable); role && std::strcmp(role, "writer") == 0) {
        CompressParams *current = LoadAndGetCurrent();
        ASSERT_NE(current, nullptr);
        current->dwFourCC = changed[0];
        current->fWeightingRed = 0.25f;
        current->fWeightingGreen = -1.0f;
        current->fWeightingBlue = 3.5f;
        EXPECT_EQ(plugin.Unload(), ResultOk);
        return;
    }

    ASSERT_TRUE(test_process::RunThisTestInAChild(kRoleVariable, "writer"))
        << "the writing process failed";

    EXPECT_EQ(ReadAllDwords(), changed);
    CompressParams *current = LoadAndGetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->dwSize, 20u);
    EXPECT_EQ(Fields(*current), changed);
}

} // namespace
