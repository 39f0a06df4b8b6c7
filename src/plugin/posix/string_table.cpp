/*
 * Answers string lookups by id from a switch over compiled-in texts, through one shared object
 * that holds no data.
 */
#include "plugin/string_table.h"

#include "resources/resource_ids.h"

namespace grayscale {
namespace {

// The texts Grayscale.rc puts into the DLL's string table.
class CompiledStrings final : public StringTable {
public:
    bool Find(uint32_t id, std::string &text) override {
        switch (id) {
        case IDS_OPEN_FAILED: text = GS_TEXT_OPEN_FAILED; return true;
        case IDS_REGISTER_FAILED: text = GS_TEXT_REGISTER_FAILED; return true;
        case IDS_UNSUPPORTED_TYPE: text = GS_TEXT_UNSUPPORTED_TYPE; return true;
        // An unknown id leaves text as the caller passed it, so only the result tells a miss.
        default: return false;
        }
    }
};

CompiledStrings strings;

} // namespace

// The reference is to a static object, so callers must not delete it.
StringTable &ResourceStringTable() {
    return strings;
}

} // namespace grayscale
