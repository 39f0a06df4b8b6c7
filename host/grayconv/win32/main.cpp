// grayconv.exe: the reference host as a command-line converter.
#include "commands.h"
#include "dll_codec.h"

#include <windows.h>

#include <cstdio>
#include <exception>

namespace {
// The command line as UTF-8: the ANSI code page cannot hold every file name.
std::vector<std::string> Utf8Arguments() {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size_t(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(arg);
    }
    LocalFree(wide);
    return args;
}
} // namespace

int main() {
    // Messages are UTF-8 (file names included): a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    // Wine's console wraps every write in cursor escapes, and an unbuffered
    // stderr writes character by character: buffer it, and flush per message.
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
    try {
        return grayconv::RunGrayconv(Utf8Arguments(), [] { return std::make_unique<grayconv::DllCodec>(); });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "grayconv: %s\n", e.what());
        return grayconv::kExitFileFailed;
    }
}
