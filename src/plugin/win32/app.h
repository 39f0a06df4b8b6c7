// The application object.
#pragma once

#include <windows.h>

namespace grayscale {

// Holds the plug-in's own module handle; one global instance, beside the exports.
class CGrayscaleApp {
public:
    CGrayscaleApp();
    ~CGrayscaleApp();
    HINSTANCE ModuleHandle() const { return module_; }

private:
    HINSTANCE module_;
};

} // namespace grayscale
