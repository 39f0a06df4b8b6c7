// The plug-in linked into the program (the native build): its exports are the
// linked symbols. The plug-in is then loaded once per process, as a DLL that
// is never freed: its lifecycle runs once.
#pragma once

#include "plugin_exports.h"

namespace refhost {

class LinkedPlugin final : public PluginExports {
public:
    LinkedPlugin();
};

} // namespace refhost
