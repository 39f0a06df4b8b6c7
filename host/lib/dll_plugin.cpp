/*
 * Finds the plug-in's exports in a DLL at run time and fills the inherited function table with
 * them. The constructor loads the library and binds the lifecycle exports, where a missing one
 * throws, then looks up the rest, where a missing one leaves a null slot. The module handle
 * belongs to the object, so the pointers are good only during its lifetime.
 */
#include "dll_plugin.h"
#include "wide_text.h"

#include <stdexcept>
#include <type_traits>

namespace refhost {

namespace {
template <typename T> void Bind(HMODULE module, const char *name, T &slot) {
    FARPROC address = GetProcAddress(module, name);
    if (!address) throw std::runtime_error(std::string("Grayscale.dll has no export ") + name);
    slot = reinterpret_cast<T>(reinterpret_cast<void *>(address));
}
} // namespace

std::string Plugin::DefaultDllPath() {
    // Wide, and grown past MAX_PATH: the ANSI code page cannot spell every folder.
    std::wstring exe(MAX_PATH, L'\0');
    DWORD n = 0;
    // A return equal to the buffer size means the path was cut short, so the buffer doubles, 260
    // to 520 and so on. A failed call returns 0, which leaves the bare file name.
    while ((n = GetModuleFileNameW(nullptr, exe.data(), DWORD(exe.size()))) == exe.size() && exe.size() < 32768)
        exe.resize(exe.size() * 2);
    exe.resize(n);
    const size_t slash = exe.find_last_of(L"\\/");
    return Utf8(slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash + 1)) + "Grayscale.dll";
}

Plugin::Plugin(const std::string &dllPath) : path(dllPath) {
    module = LoadLibraryW(Wide(dllPath).c_str());
    if (!module) throw std::runtime_error("cannot load " + dllPath);
    try {
        Bind(module, "KX_PluginGetVersion", GetVersion);
        Bind(module, "KX_PluginInitialise", Initialise);
        Bind(module, "KX_PluginLoad", Load);
        Bind(module, "KX_PluginUnload", Unload);
        Bind(module, "KX_PluginGetAboutInfo", GetAboutInfo);
        Bind(module, "KX_PluginGetHelpInfo", GetHelpInfo);
        Bind(module, "KX_PluginGetDWORDProperty", GetDWORDProperty);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the module is released
        // here.
        FreeLibrary(module);
        throw;
    }
    // Callers must test these slots for null before use.
    auto optional = [this](const char *name, auto &slot) {
        FARPROC address = GetProcAddress(module, name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            reinterpret_cast<void *>(address));
    };
    optional("KX_PluginGetFloatProperty", GetFloatProperty);
    optional("KX_PluginCodecSupportsFormat", CodecSupportsFormat);
    optional("KX_PluginCodecDecompressTexture", CodecDecompressTexture);
    optional("KX_PluginCodecCompressTexture", CodecCompressTexture);
    optional("KX_PluginCodecGetCompressParametersDialog", CodecGetCompressParametersDialog);
    optional("ParametersDialogProc", DialogProc);
}

Plugin::~Plugin() {
    if (module) FreeLibrary(module);
}

} // namespace refhost
