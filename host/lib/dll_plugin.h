// Grayscale.dll loaded, and its exports found with GetProcAddress.
#pragma once

#include "plugin_exports.h"

#include <windows.h>

#include <string>

namespace refhost {

// Throws std::runtime_error when the DLL or one of the lifecycle exports
// cannot be found. Paths are UTF-8.
class Plugin final : public PluginExports {
public:
    explicit Plugin(const std::string &dllPath = DefaultDllPath());
    ~Plugin() override;

    // Grayscale.dll beside the running executable.
    static std::string DefaultDllPath();

    HMODULE module = nullptr;
    std::string path;
};

} // namespace refhost
