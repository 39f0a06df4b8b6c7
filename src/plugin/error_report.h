// The plug-in's one error reporter.
#pragma once

#include <cstdint>

namespace grayscale {

// Looks stringId up in the plug-in's own string table, formats it printf-style
// with the remaining arguments ("Unknown Error" when the id is missing), and
// hands it to the host's ReportError with title and code.
void ReportPluginError(const char *title, int32_t code, uint32_t stringId, ...);

} // namespace grayscale
