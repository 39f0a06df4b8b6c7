// The plug-in's own module and the switch of the module used for resource lookup.
#pragma once

#include <windows.h>

namespace grayscale {

// This DLL's module handle.
HINSTANCE OwnModule();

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
