// grayconv demo: every format on a test chart (or the user's image), a table
// and a contact sheet.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

namespace grayconv {

int RunDemo(Context &context, const Arguments &args);

} // namespace grayconv
