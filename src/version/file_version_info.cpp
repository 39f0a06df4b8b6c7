/*
 * Turns a module's version block into one fixed record and a set of strings, all reached through
 * the injected service object. Each read clears the earlier results, loads the whole block into a
 * temporary buffer, copies the fixed record, picks one translation and looks every string up under
 * it. Results are copies, so they outlive the buffer. A true return means that the block was
 * loaded, not that the record or any string was found.
 */
#include "version/file_version_info.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace grayscale {

// Indexed by StringId: a name out of order would fill the wrong string, and a missing one would
// leave a null pointer for the lookup loop.
const char *const CFileVersionInfo::kStringNames[StringCount] = {
    "CompanyName",    "FileDescription", "FileVersion",    "InternalName",
    "LegalCopyright", "OriginalFileName", "ProductName",   "ProductVersion",
    "Comments",       "LegalTrademarks", "PrivateBuild",   "SpecialBuild"};

// Only a reference is kept, so api must outlive this object.
CFileVersionInfo::CFileVersionInfo(VersionApi &api) : api_(api) { CFileVersionInfo::Reset(); }

CFileVersionInfo::~CFileVersionInfo() = default;

void CFileVersionInfo::Reset() {
    std::memset(&fixed_, 0, sizeof fixed_);
    for (std::string &s : strings_) s.clear();
}

bool CFileVersionInfo::ReadFromModule(void *module) {
    return ReadFromFile(api_.GetModuleFileNameW(module).c_str());
}

// The exact pass covers the whole list first, so for key 0x0409 a later 0x0409 beats an earlier
// 0x0809. On false, *entry is untouched.
bool CFileVersionInfo::FindTranslation(uint16_t key, const void *list, uint32_t lengthBytes,
                                       bool allowPrimaryMatch, uint32_t *entry) {
    const auto *bytes = static_cast<const unsigned char *>(list);
    auto at = [&](uint32_t offset) {
        uint32_t e;
        std::memcpy(&e, bytes + offset, 4);
        return e;
    };
    // Only whole entries: a trailing fragment of a malformed list is never read.
    for (uint32_t o = 0; o + 4 <= lengthBytes; o += 4)
        if ((at(o) & 0xFFFFu) == key) return *entry = at(o), true;
    if (!allowPrimaryMatch) return false;
    for (uint32_t o = 0; o + 4 <= lengthBytes; o += 4)
        if ((at(o) & 0xFFu) == (key & 0xFFu)) return *entry = at(o), true;
    return false;
}

bool CFileVersionInfo::ReadFromFile(const wchar_t *path) {
    Reset();
    uint32_t handle = 0;
    uint32_t size = api_.GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return false;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block) return false;
    if (!api_.GetFileVersionInfoW(path, handle, size, block.get())) return false;

    const void *value = nullptr;
    uint32_t length = 0;
    // A record of another size is ignored and fixed_ stays zero, yet the strings are still read.
    if (api_.VerQueryValueA(block.get(), "\\", &value, &length) && value &&
        length == sizeof fixed_)
        std::memcpy(&fixed_, value, sizeof fixed_);

    const void *list = nullptr;
    uint32_t listLength = 0;
    if (!api_.VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &list, &listLength) ||
        !list || listLength < 4)
        return true; // no translation to look the strings up under: they stay empty

    uint32_t entry = 0;
    const uint16_t user = api_.GetUserDefaultLangID();
    // Tries the user's language, then 0x0000, then 0x0009, and finally takes the first entry,
    // which the length check above guarantees.
    if (!FindTranslation(user, list, listLength, true, &entry) &&
        !FindTranslation(0x0000, list, listLength, true, &entry) &&
        !FindTranslation(0x0009, list, listLength, true, &entry))
        std::memcpy(&entry, list, 4);

    char prefix[32];
    // Language is the low half: bytes 09 04 E4 04 load as 0x04E40409 and give 040904E4.
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", entry & 0xFFFFu,
                  entry >> 16);
    for (int i = 0; i < StringCount; ++i) {
        const std::string subBlock = std::string(prefix) + kStringNames[i];
        const void *text = nullptr;
        uint32_t textLength = 0;
        if (api_.VerQueryValueA(block.get(), subBlock.c_str(), &text, &textLength) && text)
            strings_[i] = static_cast<const char *>(text);
    }
    return true;
}

} // namespace grayscale
