#include "base/win32/module.h"

extern "C" IMAGE_DOS_HEADER __ImageBase; // the linker's symbol for this module's base

namespace grayscale {
namespace {
thread_local HINSTANCE t_resourceModule = nullptr;
} // namespace

HINSTANCE OwnModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

HINSTANCE CurrentResourceModule() {
    return t_resourceModule ? t_resourceModule : GetModuleHandleA(nullptr);
}

ModuleScope::ModuleScope() : previous_(t_resourceModule) { t_resourceModule = OwnModule(); }

ModuleScope::~ModuleScope() { t_resourceModule = previous_; }

} // namespace grayscale
