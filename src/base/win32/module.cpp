#include "base/win32/module.h"

#include "base/per_thread.h"

extern "C" IMAGE_DOS_HEADER __ImageBase; // the linker's symbol for this module's base

namespace grayscale {
namespace {
const PerThreadPointer resourceModule; // this thread's; null: the host's executable
} // namespace

HINSTANCE OwnModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

HINSTANCE CurrentResourceModule() {
    auto *module = static_cast<HINSTANCE>(resourceModule.Get());
    return module ? module : GetModuleHandleA(nullptr);
}

ModuleScope::ModuleScope() : previous_(static_cast<HINSTANCE>(resourceModule.Get())) {
    resourceModule.Set(OwnModule());
}

ModuleScope::~ModuleScope() { resourceModule.Set(previous_); }

} // namespace grayscale
