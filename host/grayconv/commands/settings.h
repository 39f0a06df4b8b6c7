// The settings command: the plug-in's persisted parameters shown or changed.
#pragma once

#include "commands/cli.h"
#include "commands/context.h"

namespace grayconv {

int Settings(Context &context, const Arguments &args);

} // namespace grayconv
