#include "plugin/win32/app.h"

#include "base/win32/module.h"

namespace grayscale {

CGrayscaleApp::CGrayscaleApp() : module_(OwnModule()) {}
CGrayscaleApp::~CGrayscaleApp() = default;

} // namespace grayscale
