#include "plugin/app.h"

namespace grayscale {

// Linked into its host, the plug-in is no module of its own; the version
// services natively need none (version/posix/).
CGrayscaleApp::CGrayscaleApp() : module_(nullptr) {}
CGrayscaleApp::~CGrayscaleApp() = default;

} // namespace grayscale
