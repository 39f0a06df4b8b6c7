#include "plugin/win32/string_table.h"

#include "base/win32/module.h"

namespace grayscale {
namespace {

class ResourceStrings final : public StringTable {
public:
    bool Find(uint32_t id, std::string &text) override {
        ModuleScope ownResources;
        char buffer[1024];
        int n = LoadStringA(CurrentResourceModule(), id, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.assign(buffer, size_t(n));
        return true;
    }
};

} // namespace

StringTable &ResourceStringTable() {
    static ResourceStrings strings;
    return strings;
}

} // namespace grayscale
