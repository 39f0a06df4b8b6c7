// The info command: files described from their headers.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

namespace grayconv {

int Info(Context &context, const Arguments &args);

} // namespace grayconv
