// The formats command: the plug-in's formats listed.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

namespace grayconv {

int Formats(Context &context, const Arguments &args);

} // namespace grayconv
