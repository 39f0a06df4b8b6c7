// An in-memory settings store for native tests: one key of named byte
// strings that can fail any one operation.
#pragma once

#include "settings/persisted_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace settings_test {

using grayscale::kSettingsKeyPath;
using grayscale::SettingsStore;

constexpr SettingsStore::Key kKey = 0x4B1D;

// One key of named byte strings. Every operation is logged; the operation with
// a chosen index in the log fails, and a failing read scribbles on its buffer
// as a registry read of too-long data may.
class MemoryStore : public SettingsStore {
public:
    bool keyExists = false;
    std::map<std::string, std::vector<unsigned char>> values;
    int failAt = -1;
    std::vector<std::string> log;
    int openKeys = 0;

    bool Open(const char *path, Key &key) override {
        EXPECT_STREQ(path, kSettingsKeyPath);
        if (!Step("Open") || !keyExists) return false;
        return Opened(key);
    }
    bool CreateOrOpen(const char *path, Key &key) override {
        EXPECT_STREQ(path, kSettingsKeyPath);
        if (!Step("CreateOrOpen")) return false;
        keyExists = true;
        return Opened(key);
    }
    bool Query(Key key, const char *name, void *bytes) override {
        EXPECT_EQ(key, kKey);
        const bool ok = Step(std::string("Query ") + name);
        auto found = values.find(name);
        if (ok && found != values.end() && found->second.size() <= 4) {
            std::memcpy(bytes, found->second.data(), found->second.size());
            return true;
        }
        std::memset(bytes, 0xEE, 4);
        return false;
    }
    bool Set(Key key, const char *name, const void *bytes) override {
        EXPECT_EQ(key, kKey);
        if (!Step(std::string("Set ") + name)) return false;
        auto *b = static_cast<const unsigned char *>(bytes);
        values[name].assign(b, b + 4);
        return true;
    }
    void Close(Key key) override {
        EXPECT_EQ(key, kKey);
        log.push_back("Close");
        --openKeys;
    }

    void Put(const char *name, uint32_t bits) {
        keyExists = true;
        auto *b = reinterpret_cast<const unsigned char *>(&bits);
        values[name].assign(b, b + 4);
    }
    uint32_t Get(const char *name) const {
        const std::vector<unsigned char> &v = values.at(name);
        EXPECT_EQ(v.size(), 4u);
        uint32_t bits = 0;
        std::memcpy(&bits, v.data(), 4);
        return bits;
    }

private:
    bool Step(const std::string &operation) {
        log.push_back(operation);
        return static_cast<int>(log.size()) - 1 != failAt;
    }
    bool Opened(Key &key) {
        key = kKey;
        ++openKeys;
        return true;
    }
};

} // namespace settings_test
