/*
 * Prints the help texts and the version to standard output. The two help functions build their
 * text from the command table and need no plug-in, while PrintVersion asks the context for it.
 */
#include "commands/help.h"

#include "commands/exit_codes.h"
#include "commands/option_check.h"
#include "resource_ids.h"

#include <cstdio>

namespace grayconv {

void PrintCommandHelp(const Command &c) {
    const std::string help = std::string("usage: grayconv ") + c.usage + "\n\n" + c.summary + ".\n\n" +
                             OptionsHelp(c.options) + "\n" + c.details;
    // The keywords are replaced in the assembled text, so usage, summary, options and details are
    // all covered. fputs prints a % as it stands, where printf would take it for a conversion.
    std::fputs(SpellOptionKeywords(help).c_str(), stdout);
}

void PrintHelp() {
    std::printf("usage: grayconv COMMAND [options] [files]\n\n"
                "Converts image files through the Grayscale plug-in (Grayscale.dll beside grayconv.exe; linked into\n"
                "the native grayconv).\n\n");
    for (const Command &c : Commands()) std::printf("  %-9s %s\n", c.name, c.summary);
    std::printf("\n  grayconv help COMMAND      options of a command (also COMMAND --help, -? or -h)\n"
                "  grayconv --version         the plug-in's version and about text\n\n"
                "Options may come before or after the files; -- ends them. Exit codes: 0 success,\n"
                "1 some file failed, 2 usage error (nothing was converted).\n");
}

int PrintVersion(Context &context) {
    std::printf("grayconv %d.%d\n", GS_VERSION_MAJOR, GS_VERSION_MINOR);
    Codec &codec = context.Plugin();
    std::string about = codec.AboutText();
    // Removes every carriage return, so "a\r\nb" prints as "a\nb".
    for (size_t at; (at = about.find('\r')) != std::string::npos;) about.erase(at, 1);
    std::printf("%s\n\n%s\n", codec.VersionText().c_str(), about.c_str());
    return kExitOk;
}

} // namespace grayconv
