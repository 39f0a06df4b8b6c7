// The plug-in's one error reporter.
#pragma once

#include "base/host_calls.h"

#include <cstdint>
#include <string>

namespace grayscale {

// The plug-in's own string table.
class StringTable {
public:
    virtual ~StringTable() = default;
    // The text with this id; false when the table has none.
    virtual bool Find(uint32_t id, std::string &text) = 0;
};

// Looks stringId up in the string table, formats it printf-style with the
// remaining arguments ("Unknown Error" when the id is missing), and hands it
// to the host's ReportError with title and code.
void ReportPluginError(const HostCalls &host, StringTable &strings, const char *title,
                       int32_t code, uint32_t stringId, ...);

} // namespace grayscale
