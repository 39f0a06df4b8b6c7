// grayconv's help: the list of commands, a command's options, the version.
#pragma once

#include "commands/command_table.h"
#include "commands/context.h"

namespace grayconv {

void PrintHelp();
void PrintCommandHelp(const Command &command);
// --version: grayconv's and the plug-in's versions and its about text.
int PrintVersion(Context &context);

} // namespace grayconv
