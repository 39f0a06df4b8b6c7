// The native settings store: a file under the XDG config folder with the
// registry's key and values, read back to the bit; a damaged file or value
// gives the defaults, as a damaged registry value does.
#include "settings/compress_params.h"
#include "settings/persisted_settings.h"
#include "settings/user_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace grayscale {
namespace {

// Checks that the settings record survives a trip through the user's settings file unchanged, and
// that damage costs only the values it hits. The fixture gives each test its own folder, points
// XDG_CONFIG_HOME into it and puts the environment back afterwards. Load and Save each work on a
// fresh record, so values pass between them through the store. Records are compared as four 32-bit
// words, in the order FourCC, red, green, blue, because a NaN does not equal itself as a float.
std::vector<uint32_t> Fields(const CompressParams &p) {
    std::vector<uint32_t> bits(4);
    // Copies the four 4-byte fields as one block, which relies on them following dwFourCC in this
    // order without gaps.
    std::memcpy(bits.data(), &p.dwFourCC, 16);
    return bits;
}

CompressParams FromFields(const std::vector<uint32_t> &bits) {
    CompressParams p{20, 0, 0, 0, 0};
    std::memcpy(&p.dwFourCC, bits.data(), 16);
    return p;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders. A leftover folder of the same name is removed first.
        dir = fs::temp_directory_path() / ("grayscale-settings-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The values are copied into strings because the pointer from getenv may stop being valid
        // once setenv changes the variable.
        for (const char *name : {"XDG_CONFIG_HOME", "HOME"})
            if (const char *value = std::getenv(name)) saved[name] = value;
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset before is removed again, since an empty one is not the same as
        // none.
        for (const char *name : {"XDG_CONFIG_HOME", "HOME"}) {
            if (saved.count(name))
                setenv(name, saved[name].c_str(), 1);
            else
                unsetenv(name);
        }
        fs::remove_all(dir);
    }
    CompressParams Load() {
        CompressParams record{};
        PersistedSettings(record).Load(UserSettingsStore());
        return record;
    }
    void Save(const std::vector<uint32_t> &bits) {
        CompressParams record{};
        PersistedSettings settings(record);
        settings.Load(UserSettingsStore()); // a record is stored only once loaded
        // The fields are filled in after the load, because loading overwrites the record that Save
        // then stores.
        record = FromFields(bits);
        settings.Save(UserSettingsStore());
    }
    std::string FileText(const fs::path &file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string &text) {
        fs::create_directories(dir / "config" / "grayscale");
        std::ofstream(dir / "config" / "grayscale" / "settings") << text;
    }

    fs::path dir;
    std::map<std::string, std::string> saved;
};

const std::vector<uint32_t> kDefaultBits = Fields(DefaultCompressParams);
// Values no page would store, kept to the bit all the same (a NaN with a payload among them).
const std::vector<uint32_t> kOddBits = {KX_FOURCC('G', '1', '6', ' '), 0x40000000u, 0x7FC00001u, 0xFF800000u};

TEST_F(SettingsFile, TheRecordIsStoredUnderTheRegistrysKeyAndReadBackToTheBit) {
    EXPECT_EQ(Fields(Load()), kDefaultBits) << "no file: the defaults";
    Save(kOddBits);
    const fs::path file = dir / "config" / "grayscale" / "settings";
    // The values stand in alphabetical order, not in record order, so blue comes before red. G16
    // with its space is the bytes 47 31 36 20, which read as a little-endian number are 20363147.
    EXPECT_EQ(FileText(file), "# The Grayscale plug-in's settings: the registry's keys and values.\n"
                              "[Software\\Orvane Research, Inc.\\Zentrel\\Plugins\\Grayscale]\n"
                              "dwFourCC=dword:20363147\n"
                              "fWeightingBlue=dword:ff800000\n"
                              "fWeightingGreen=dword:7fc00001\n"
                              "fWeightingRed=dword:40000000\n");
    EXPECT_EQ(Fields(Load()), kOddBits);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all)
        << "a folder of the user's own, as the XDG rules ask";
    for (const auto &entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "settings") << "no temporary file is left";
}

TEST_F(SettingsFile, DamageGivesTheDefaultsOfWhatItHits) {
    const std::string key = "[Software\\Orvane Research, Inc.\\Zentrel\\Plugins\\Grayscale]\n";
    // In the mixed case the FourCC has seven hex digits in place of eight and red is no dword, so
    // both keep their defaults, while green is read despite its CR LF ending.
    struct Case {
        const char *what;
        std::string text;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"garbage", "\x01\x02 not a settings file \xff", kDefaultBits},
        {"another key only", "[Software\\Other]\ndwFourCC=dword:20363147\n", kDefaultBits},
        {"a value of the wrong length and one of the wrong type",
         key + "dwFourCC=dword:2036314\nfWeightingRed=sz:0.5\nfWeightingGreen=dword:7fc00001\r\n",
         {kDefaultBits[0], kDefaultBits[1], 0x7FC00001u, kDefaultBits[3]}},
        {"values before any key", "fWeightingBlue=dword:ff800000\n" + key, kDefaultBits},
        {"a file cut short", key + "dwFourCC=dword:2036", kDefaultBits},
        {"far too long for a settings file", key + std::string(1 << 17, '#') + "\n", kDefaultBits},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Opening the file for writing empties it, so no case sees values of the one before.
        WriteFile(c.text);
        EXPECT_EQ(Fields(Load()), c.expected);
    }
}

TEST_F(SettingsFile, ARelativeXdgConfigHomeIsIgnoredForTheHomeFolder) {
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // The fallback now lands in .config under the test's folder and not in the real home folder;
    // TearDown restores the variable.
    setenv("HOME", dir.c_str(), 1);
    Save(kOddBits);
    EXPECT_TRUE(fs::exists(dir / ".config" / "grayscale" / "settings"));
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_EQ(Fields(Load()), kOddBits);
}

} // namespace
} // namespace grayscale
