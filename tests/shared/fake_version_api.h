// Version services over a synthetic module, for native tests.
#pragma once

#include "version/file_version_info.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace version_test {

using grayscale::FixedFileInfo;

// A synthetic module: its version block is a map from value path to bytes.
class FakeVersionApi : public grayscale::VersionApi {
public:
    std::wstring modulePath = L"C:\\plugins\\Grayscale.dll";
    bool hasBlock = true;
    bool readFails = false;
    uint16_t userLanguage = 0x0409;
    // Keys must match the queried path exactly, letter case included. A path with no entry is a
    // failed query, while an entry with no bytes is found with length 0.
    std::map<std::string, std::vector<unsigned char>> values;
    // Holds each path asked for, found or not, in call order. Repeated reads keep appending, so
    // the latest ones are at the end.
    std::vector<std::string> queried;

    void SetString(const std::string &path, const std::string &text) {
        // The extra byte keeps the terminating zero, so "abc" is stored, and its length reported,
        // as 4 bytes.
        values[path] = std::vector<unsigned char>(text.c_str(), text.c_str() + text.size() + 1);
    }
    void SetTranslations(const std::vector<uint32_t> &entries) {
        std::vector<unsigned char> bytes(entries.size() * 4);
        if (!entries.empty()) std::memcpy(bytes.data(), entries.data(), bytes.size());
        values["\\VarFileInfo\\Translation"] = bytes;
    }
    void SetFixed(uint32_t ms, uint32_t ls, size_t length = sizeof(FixedFileInfo)) {
        FixedFileInfo f{};
        f.dwSignature = 0xFEEF04BD;
        f.dwFileVersionMS = ms;
        f.dwFileVersionLS = ls;
        // A length below the record's size cuts the record short; a longer one leaves 0xEE bytes
        // after it.
        std::vector<unsigned char> bytes(length, 0xEE);
        if (length) std::memcpy(bytes.data(), &f, std::min(length, sizeof f));
        values["\\"] = bytes;
    }

    std::wstring GetModuleFileNameW(void *) override { return modulePath; }
    uint32_t GetFileVersionInfoSizeW(const wchar_t *path, uint32_t *handle) override {
        *handle = 7;
        // The check for an empty path matters once modulePath is cleared, since the two would then
        // compare equal.
        return hasBlock && *path && path == modulePath ? 512 : 0;
    }
    bool GetFileVersionInfoW(const wchar_t *path, uint32_t handle, uint32_t, void *) override {
        // Succeeds only with the handle given out by the size call. The buffer stays unwritten
        // because VerQueryValueA answers from the map.
        return !readFails && handle == 7 && path == modulePath;
    }
    // The returned pointer refers to the map's own bytes, so replacing that value may invalidate
    // it.
    bool VerQueryValueA(const void *, const char *subBlock, const void **value,
                        uint32_t *length) override {
        queried.push_back(subBlock);
        auto it = values.find(subBlock);
        if (it == values.end()) return false;
        *value = it->second.data();
        *length = uint32_t(it->second.size());
        return true;
    }
    uint16_t GetUserDefaultLangID() override { return userLanguage; }
};

} // namespace version_test
