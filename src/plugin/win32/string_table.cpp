#include "plugin/string_table.h"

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

// At namespace scope: built at load like every other static, with no
// once-only guard (whose lock the runtime would keep after each unload).
ResourceStrings strings;

} // namespace

StringTable &ResourceStringTable() {
    return strings;
}

} // namespace grayscale
