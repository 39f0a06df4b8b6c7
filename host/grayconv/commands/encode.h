// The encode command: pictures packed into DDS files of the plug-in's formats.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

namespace grayconv {

int Encode(Context &context, const Arguments &args);

} // namespace grayconv
