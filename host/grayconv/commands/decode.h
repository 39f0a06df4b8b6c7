// The decode command: packed DDS files unpacked into pictures or uncompressed DDS.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

namespace grayconv {

int Decode(Context &context, const Arguments &args);

} // namespace grayconv
