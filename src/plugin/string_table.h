// The plug-in's string table: the module's resources on Win32, the same texts
// compiled in natively.
#pragma once

#include "plugin/error_report.h"

namespace grayscale {

StringTable &ResourceStringTable();

} // namespace grayscale
