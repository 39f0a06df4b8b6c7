// The grayconv program: its commands over a Codec (the plug-in) and the file layer.
#pragma once

#include "commands/exit_codes.h"
#include "services/codec.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grayconv {

// args: the command line without the program name. openCodec loads the
// plug-in, only for the commands that need it.
int RunGrayconv(const std::vector<std::string> &args, const std::function<std::unique_ptr<Codec>()> &openCodec);

} // namespace grayconv
