#include "version/system_version_api.h"

#include "resources/resource_ids.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace grayscale {
namespace {

// The fixed part of the version block as Grayscale.rc writes it.
constexpr FixedFileInfo kFixed = {
    0xFEEF04BDu, // signature
    0x00010000u, // structure version 1.0
    uint32_t(GS_VERSION_MAJOR) << 16 | GS_VERSION_MINOR,
    uint32_t(GS_VERSION_BUILD) << 16 | GS_VERSION_REVISION,
    uint32_t(GS_VERSION_MAJOR) << 16 | GS_VERSION_MINOR,
    uint32_t(GS_VERSION_BUILD) << 16 | GS_VERSION_REVISION,
    0x3Fu, // flags mask
    0,     // flags
    0x4u,  // 32-bit Windows
    0x1u,  // an application
    0,     // subtype
    0,     // date
    0,
};

constexpr uint16_t kTranslation[2] = {GS_VERSION_LANGUAGE, GS_VERSION_CODE_PAGE};

struct NamedString {
    const char *name;
    const char *text;
};
constexpr NamedString kStrings[] = {
    {"CompanyName", GS_COMPANY_NAME},       {"FileDescription", GS_FILE_DESCRIPTION},
    {"FileVersion", GS_VERSION_TEXT},       {"InternalName", GS_INTERNAL_NAME},
    {"LegalCopyright", GS_LEGAL_COPYRIGHT}, {"OriginalFilename", GS_ORIGINAL_FILENAME},
    {"ProductName", GS_PRODUCT_NAME},       {"ProductVersion", GS_VERSION_TEXT},
    {"Comments", GS_COMMENTS},
};

// The plug-in's own block, whatever module or path is asked about: linked into
// its host, it has no file of its own. Names compare as Windows compares them,
// without regard to case.
class CompiledVersionBlock final : public VersionApi {
public:
    std::wstring GetModuleFileNameW(void *) override { return L"" GS_ORIGINAL_FILENAME; }
    uint32_t GetFileVersionInfoSizeW(const wchar_t *, uint32_t *handle) override {
        *handle = 0;
        return 1; // the caller's buffer is never read: the answers come from the tables above
    }
    bool GetFileVersionInfoW(const wchar_t *, uint32_t, uint32_t, void *) override { return true; }
    bool VerQueryValueA(const void *, const char *subBlock, const void **value, uint32_t *length) override {
        if (std::strcmp(subBlock, "\\") == 0) return Answer(&kFixed, sizeof kFixed, value, length);
        if (strcasecmp(subBlock, "\\VarFileInfo\\Translation") == 0)
            return Answer(kTranslation, sizeof kTranslation, value, length);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", unsigned(GS_VERSION_LANGUAGE),
                      unsigned(GS_VERSION_CODE_PAGE));
        if (strncasecmp(subBlock, prefix, std::strlen(prefix)) != 0) return false;
        for (const NamedString &s : kStrings)
            if (strcasecmp(subBlock + std::strlen(prefix), s.name) == 0)
                return Answer(s.text, uint32_t(std::strlen(s.text) + 1), value, length);
        return false;
    }
    uint16_t GetUserDefaultLangID() override { return GS_VERSION_LANGUAGE; }

private:
    static bool Answer(const void *data, uint32_t size, const void **value, uint32_t *length) {
        *value = data;
        *length = size;
        return true;
    }
};

CompiledVersionBlock api;

} // namespace

VersionApi &SystemVersionApi() {
    return api;
}

} // namespace grayscale
