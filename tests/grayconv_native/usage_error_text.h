// The message of the usage error that a call throws, for tables of refused inputs.
#pragma once

#include "commands/cli.h"

#include <string>

namespace grayconv_test {

// "" when the call throws nothing.
template <typename Call> std::string UsageErrorText(const Call &call) {
    try {
        call();
    } catch (const grayconv::UsageError &e) {
        return e.what();
    }
    return "";
}

} // namespace grayconv_test
