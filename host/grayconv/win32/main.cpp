// grayconv.exe: the reference host as a command-line converter.
#include "commands/commands.h"
#include "win32/dll_codec.h"

#include <wide_text.h>

#include <windows.h>

#include <cstdio>
#include <exception>

// wmain: the command line as the system holds it, since the ANSI code page
// cannot spell every file name; grayconv works in UTF-8 from here on.
int wmain(int argc, wchar_t **argv) {
    // Messages are UTF-8 (file names included): a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    // Wine's console wraps every write in cursor escapes, and an unbuffered
    // stream to a console writes character by character: buffer both, and
    // flush per message.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 12);
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
    try {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.push_back(refhost::Utf8(argv[i]));
        return grayconv::RunGrayconv(args, [] { return std::make_unique<grayconv::DllCodec>(); });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "grayconv: %s\n", e.what());
        return grayconv::kExitFileFailed;
    }
}
