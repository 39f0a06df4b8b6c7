#include "plugin/win32/app.h"

#include "base/win32/module.h"

// libstdc++'s release of its emergency exception buffer, made for leak checkers.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace grayscale {
namespace {

// Built before and destroyed after every other static object of the DLL. The
// C++ runtime linked into it takes an emergency exception buffer (about 19 KB)
// at every load and never frees it: given back here, at unload.
struct RuntimeBuffers {
    ~RuntimeBuffers() { __gnu_cxx::__freeres(); }
};
__attribute__((init_priority(101))) RuntimeBuffers runtimeBuffers;

} // namespace

CGrayscaleApp::CGrayscaleApp() : module_(OwnModule()) {}
CGrayscaleApp::~CGrayscaleApp() = default;

} // namespace grayscale
