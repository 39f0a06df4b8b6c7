// Reader of a module's version block. The platform's version services are
// reached through VersionApi, so that the reader's logic runs against
// synthetic blocks in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace grayscale {

// The platform's fixed file information record, thirteen 32-bit fields.
struct FixedFileInfo {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS; // major << 16 | minor
    uint32_t dwFileVersionLS; // build << 16 | revision
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);
static_assert(offsetof(FixedFileInfo, dwFileVersionMS) == 8);
static_assert(offsetof(FixedFileInfo, dwFileVersionLS) == 12);

// The version-information services, by their Windows names. Files are named
// in wide text: the ANSI code page cannot spell every folder, and its calls
// stop at 260 characters. The values inside a block are 8-bit texts.
class VersionApi {
public:
    virtual ~VersionApi() = default;
    // The full path of the module's file, however long; empty on failure.
    virtual std::wstring GetModuleFileNameW(void *module) = 0;
    // 0 when the file has no block or cannot be read; *handle is for the next call.
    virtual uint32_t GetFileVersionInfoSizeW(const wchar_t *path, uint32_t *handle) = 0;
    virtual bool GetFileVersionInfoW(const wchar_t *path, uint32_t handle, uint32_t size,
                                     void *buffer) = 0;
    // Address and length of the value at subBlock inside the block; false when absent.
    virtual bool VerQueryValueA(const void *block, const char *subBlock, const void **value,
                                uint32_t *length) = 0;
    virtual uint16_t GetUserDefaultLangID() = 0;
};

class CFileVersionInfo {
public:
    // The twelve strings, in the order in which they are read and held.
    enum StringId {
        CompanyName,
        FileDescription,
        FileVersion,
        InternalName,
        LegalCopyright,
        OriginalFileName,
        ProductName,
        ProductVersion,
        Comments,
        LegalTrademarks,
        PrivateBuild,
        SpecialBuild,
        StringCount
    };
    static const char *const kStringNames[StringCount];

    explicit CFileVersionInfo(VersionApi &api);
    virtual ~CFileVersionInfo();
    virtual void Reset();

    bool ReadFromModule(void *module);
    bool ReadFromFile(const wchar_t *path);

    const FixedFileInfo &GetFixedInfo() const { return fixed_; }
    std::string GetLegalCopyright() const { return strings_[LegalCopyright]; }
    const std::string &GetString(StringId id) const { return strings_[id]; }

    // The first whole entry of the translation list whose language matches key
    // exactly, else (when allowPrimaryMatch) whose lowest 8 bits match.
    static bool FindTranslation(uint16_t key, const void *list, uint32_t lengthBytes,
                                bool allowPrimaryMatch, uint32_t *entry);

private:
    VersionApi &api_;
    FixedFileInfo fixed_;
    std::string strings_[StringCount];
};

} // namespace grayscale
