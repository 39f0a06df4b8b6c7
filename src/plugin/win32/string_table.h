// The string table in the plug-in's own resources.
#pragma once

#include "plugin/error_report.h"

namespace grayscale {

StringTable &ResourceStringTable();

} // namespace grayscale
