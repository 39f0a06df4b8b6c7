// grayconv.exe: the reference host as a command-line converter.
#include "commands.h"
#include "dll_codec.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
    try {
        return grayconv::RunGrayconv(std::vector<std::string>(argv + 1, argv + argc),
                                     [] { return std::make_unique<grayconv::DllCodec>(); });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "grayconv: %s\n", e.what());
        return grayconv::kExitFileFailed;
    }
}
