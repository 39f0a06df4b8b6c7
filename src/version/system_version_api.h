// The version-information services: Windows' on Win32; natively, the plug-in's
// own version block, from the facts that Grayscale.rc builds the DLL's from.
#pragma once

#include "version/file_version_info.h"

namespace grayscale {

VersionApi &SystemVersionApi();

} // namespace grayscale
