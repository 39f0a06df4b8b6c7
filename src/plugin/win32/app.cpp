#include "plugin/win32/app.h"

extern "C" IMAGE_DOS_HEADER __ImageBase; // the linker's symbol for this module's base

namespace grayscale {
namespace {
thread_local HINSTANCE t_resourceModule = nullptr;
} // namespace

CGrayscaleApp::CGrayscaleApp() : module_(reinterpret_cast<HINSTANCE>(&__ImageBase)) {}
CGrayscaleApp::~CGrayscaleApp() = default;

HINSTANCE CurrentResourceModule() {
    return t_resourceModule ? t_resourceModule : GetModuleHandleA(nullptr);
}

ModuleScope::ModuleScope() : previous_(t_resourceModule) {
    t_resourceModule = TheApp().ModuleHandle();
}

ModuleScope::~ModuleScope() { t_resourceModule = previous_; }

} // namespace grayscale
