/*
 * Carries one command line from its arguments to an exit code. RunGrayconv starts the watch for
 * interrupts and calls RunCommand, which answers help and version requests itself or finds, parses
 * for and runs a command. Exceptions end in RunCommand: a UsageError becomes kExitUsage, any other
 * std::exception kExitFileFailed. An interrupt overrides either code at the end.
 */
#include "commands/commands.h"

#include "commands/cli.h"
#include "commands/command_table.h"
#include "commands/context.h"
#include "commands/help.h"
#include "pictures/work_pool.h"
#include "services/platform.h"

#include <cstdio>

namespace grayconv {

namespace {

int RunCommand(const std::vector<std::string> &args, const std::function<std::unique_ptr<Codec>()> &openCodec) {
    // Stands outside the try, so it is destroyed when this function returns, by whichever path.
    // The codec it may own is therefore released before RunGrayconv prints its last message.
    Context context(openCodec);
    SetPoolThreads(size_t(ProcessorCount()));
    // Set before the arguments are parsed, so that the usage handler can begin with grayconv
    // decode: and point to grayconv decode --help. While it is null, both texts leave the command
    // out.
    const Command *command = nullptr;
    try {
        if (args.empty()) {
            PrintHelp();
            return kExitUsage;
        }
        const std::string &first = args[0];
        if (first == "--help" || first == "-h" || first == "-?" || first == "help") {
            // An unknown word after help is no error: the general help is printed and the code is
            // kExitOk.
            if (args.size() > 1) {
                if (const Command *c = FindCommand(args[1])) {
                    PrintCommandHelp(*c);
                    return kExitOk;
                }
            }
            PrintHelp();
            return kExitOk;
        }
        if (first == "--version") return PrintVersion(context);
        command = FindCommand(first);
        if (!command) throw UsageError("unknown command '" + first + "'");
        const Arguments parsed = ParseArguments({args.begin() + 1, args.end()}, command->options);
        if (parsed.Has(Opt::Help)) {
            PrintCommandHelp(*command);
            return kExitOk;
        }
        context.quiet = parsed.Offers(Opt::Quiet) && parsed.Has(Opt::Quiet);
        return command->run(context, parsed);
    } catch (const UsageError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "grayconv%s%s: %s\n(grayconv %s--help shows the options)\n", command ? " " : "",
                     command ? command->name : "", Printable(e.what()).c_str(),
                     command ? (std::string(command->name) + " ").c_str() : "");
        return kExitUsage;
    } catch (const std::exception &e) {
        if (Interrupted()) return kExitFileFailed; // what the interrupt cut short
        std::fflush(stdout);
        std::fprintf(stderr, "grayconv: %s\n", Printable(e.what()).c_str());
        return kExitFileFailed;
    }
}

} // namespace

int RunGrayconv(const std::vector<std::string> &args, const std::function<std::unique_ptr<Codec>()> &openCodec) {
    WatchInterrupts();
    const int exitCode = RunCommand(args, openCodec); // the plug-in unloaded, its settings stored
    if (!Interrupted()) return exitCode;
    std::fflush(stdout);
    std::fputs("grayconv: interrupted; no partly written output is left\n", stderr);
    std::fflush(stderr);
    // The nonzero answer itself becomes the exit code, in place of what the command returned.
    return Interrupted();
}

} // namespace grayconv
