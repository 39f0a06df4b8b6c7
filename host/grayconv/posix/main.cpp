// grayconv, the native build: the reference host as a command-line converter,
// driving the plug-in that is linked into it through its exports.
#include "commands/commands.h"
#include "services/plugin_codec.h"

#include <linked_plugin.h>

#include <cstdio>
#include <exception>

namespace {

std::unique_ptr<grayconv::Codec> OpenLinkedCodec() {
    return std::make_unique<grayconv::PluginCodec>(std::make_unique<refhost::LinkedPlugin>(),
                                                   [](uint32_t, std::string &why) {
                                                       why = "the parameters page is a Windows window, and this "
                                                             "build has none (grayconv.exe, the Windows build, "
                                                             "shows it)";
                                                       return grayconv::Codec::WindowResult::NotInThisBuild;
                                                   });
}

} // namespace

int main(int argc, char **argv) {
    try {
        return grayconv::RunGrayconv({argv + 1, argv + argc}, OpenLinkedCodec);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "grayconv: %s\n", e.what());
        return grayconv::kExitFileFailed;
    }
}
