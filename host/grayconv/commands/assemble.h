// The assemble command: a cube map or a volume built from pictures.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

namespace grayconv {

int Assemble(Context &context, const Arguments &args);

} // namespace grayconv
