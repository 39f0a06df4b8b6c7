// The application object and the switch of the module used for resource lookup.
#pragma once

#include <windows.h>

namespace grayscale {

// Holds the plug-in's own module handle; one global instance.
class CGrayscaleApp {
public:
    CGrayscaleApp();
    ~CGrayscaleApp();
    HINSTANCE ModuleHandle() const { return module_; }

private:
    HINSTANCE module_;
};

CGrayscaleApp &TheApp();

// The module in which this thread looks up resources (string table, dialog
// templates): the host's executable unless a ModuleScope is active.
HINSTANCE CurrentResourceModule();

// Makes the plug-in's own module current for resource lookup on this thread
// for the scope's lifetime, and restores the previous one on every way out.
class ModuleScope {
public:
    ModuleScope();
    ~ModuleScope();
    ModuleScope(const ModuleScope &) = delete;
    ModuleScope &operator=(const ModuleScope &) = delete;

private:
    HINSTANCE previous_;
};

} // namespace grayscale
