// The command table: every command's name, usage, options and help, and the
// function that runs it. Help and dispatch both read it.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

#include <string>
#include <vector>

namespace grayconv {

struct Command {
    const char *name;
    const char *usage;
    const char *summary;
    std::vector<OptionDef> options;
    const char *details;
    int (*run)(Context &, const Arguments &);
};

const std::vector<Command> &Commands();
// Null when there is no such command.
const Command *FindCommand(const std::string &name);

} // namespace grayconv
